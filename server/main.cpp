// The geometry server: one Orvex object, published in the naming service as
// "orvex", serving until SIGINT or SIGTERM.

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include "idl/OrvexCorba.h"
#include "output/RequestBudget.h"
#include "output/ResultFile.h"
#include "server/GeometryObjConversion.h"
#include "server/ListeningEndpoints.h"
#include "server/Orvex_impl.h"
#include "server/ServerOutput.h"
#include "zy/zycontainers/ZyLargeMemory.h"

namespace orvex {

namespace {

// How long a signalled server waits for a running request before it ends.
constexpr std::chrono::seconds kStopGrace(3);

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Runs `step` and reports the naming context's own exceptions after the
// program name. Returns 0 when the step completed, 1 after a report; other
// CORBA exceptions pass through.
template <typename Step>
int withNamingReport(const char* prog, Step step) {
    try {
        step();
        return 0;
    } catch (CosNaming::NamingContext::NotFound& ex) {
        std::cerr << prog << ": Got a `NotFound' exception (";
        switch (ex.why) {
            case CosNaming::NamingContext::missing_node: std::cerr << "missing node"; break;
            case CosNaming::NamingContext::not_context: std::cerr << "not context"; break;
            case CosNaming::NamingContext::not_object: std::cerr << "not object"; break;
            default: break;
        }
        std::cerr << ")" << std::endl;
    } catch (CosNaming::NamingContext::CannotProceed&) {
        std::cerr << prog << ": Got a `CannotProceed' exception" << std::endl;
    } catch (CosNaming::NamingContext::InvalidName&) {
        std::cerr << prog << ": Got an `InvalidName' exception" << std::endl;
    } catch (CosNaming::NamingContext::NotEmpty&) {
        std::cerr << prog << ": Got a `NotEmpty' exception" << std::endl;
    }
    return 1;
}

// Waits for SIGINT/SIGTERM on its own thread (they are blocked everywhere
// else), withdraws the name and shuts the ORB down. The name must go first:
// once the ORB is shut down it refuses every outgoing call.
//
// Everything the stop needs is in place before the signal comes: the thread
// that ends the process when a request outlives the grace starts with the
// watcher, since after a failed allocation (the address space exhausted) no
// new thread may be had. When the ORB cannot shut down for the same reason,
// the process ends at once, with status 1.
class StopOnSignal {
public:
    StopOnSignal(CORBA::ORB_ptr orb, CosNaming::NamingContext_ptr nc, const CosNaming::Name& name,
                 const char* prog)
        : orb_(CORBA::ORB::_duplicate(orb)),
          nc_(CosNaming::NamingContext::_duplicate(nc)),
          name_(name),
          prog_(prog),
          graceThread_([this] { endAfterGrace(); }),
          thread_([this] { watch(); }) {}

    ~StopOnSignal() {
        if (!acting_.exchange(true)) {
            // The event loop ended without a signal: release the watcher.
            abandoned_ = true;
            pthread_kill(thread_.native_handle(), SIGTERM);
        }
        thread_.join();
        {
            std::lock_guard<std::mutex> lock(graceMutex_);
            orbEnded_ = true;
        }
        graceWake_.notify_all();
        graceThread_.join();
    }

    // Whether the watcher withdrew the name, and the status of that.
    bool unbound() const { return unbound_; }
    int status() const { return status_; }

private:
    void watch() {
        const sigset_t set = stopSignals();
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        if (abandoned_ || acting_.exchange(true)) return;
        try {
            status_ = withNamingReport(prog_, [&] { nc_->unbind(name_); });
        } catch (CORBA::Exception& e) {
            std::cerr << describeCorbaException(e) << std::endl;
            status_ = 1;
        }
        unbound_ = true;
        {
            std::lock_guard<std::mutex> lock(graceMutex_);
            graceStarted_ = true;
        }
        graceWake_.notify_all();
        try {
            orb_->shutdown(false);
        } catch (CORBA::Exception& e) {
            std::cerr << prog_ << ": the ORB could not shut down (" << describeCorbaException(e)
                      << "); the server stops without it" << std::endl;
            std::fflush(stdout);
            std::_Exit(1);
        }
    }

    // The ORB ends only once the running request has finished, which may
    // take hours; the name is gone already, so after a short grace the
    // process ends without it (the surface state is the process's own).
    // An abandoned request is a failure: the status says so, and the result
    // file it may be writing goes with it.
    void endAfterGrace() {
        std::unique_lock<std::mutex> lock(graceMutex_);
        graceWake_.wait(lock, [this] { return graceStarted_ || orbEnded_; });
        if (orbEnded_) return;
        if (graceWake_.wait_for(lock, kStopGrace, [this] { return orbEnded_; })) return;
        std::fprintf(stderr, "A request is still running: the server stops without it\n");
        RemoveUnfinishedResultFiles();
        std::fflush(stdout);
        std::_Exit(1);
    }

    CORBA::ORB_var orb_;
    CosNaming::NamingContext_var nc_;
    CosNaming::Name name_;
    const char* prog_;
    std::atomic<bool> acting_{false};
    std::atomic<bool> abandoned_{false};
    bool unbound_ = false;
    int status_ = 0;
    std::mutex graceMutex_;
    std::condition_variable graceWake_;
    bool graceStarted_ = false;
    bool orbEnded_ = false;
    std::thread graceThread_;  // last two: start once everything above is set
    std::thread thread_;
};

int run(CORBA::ORB_ptr orb, char** argv, bool endpointGiven) {
    const char* prog = argv[0];
    CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(obj);
    PortableServer::POAManager_var manager = poa->the_POAManager();

    Orvex_impl* servant = new Orvex_impl;
    Orvex_var ref = servant->_this();
    // The root POA now holds the servant; it is released with the ORB.
    servant->_remove_ref();

    CORBA::Object_var nsObj;
    try {
        nsObj = orb->resolve_initial_references("NameService");
    } catch (CORBA::ORB::InvalidName&) {
        std::cerr << prog << ": can't resolve `NameService'" << std::endl;
        return 1;
    } catch (CORBA::NO_RESOURCES& e) {
        // omniORB's way of saying that no naming service is configured.
        if (e.minor() != omni::NO_RESOURCES_InitialRefNotFound) throw;
        std::cerr << prog << ": can't resolve `NameService'" << std::endl;
        return 1;
    }
    if (CORBA::is_nil(nsObj)) {
        std::cerr << prog << ": `NameService' is a nil object reference" << std::endl;
        return 1;
    }
    CosNaming::NamingContext_var nc = CosNaming::NamingContext::_narrow(nsObj);
    if (CORBA::is_nil(nc)) {
        std::cerr << prog << ": `NameService' is not a NamingContext object reference" << std::endl;
        return 1;
    }

    CosNaming::Name name;
    name.length(1);
    name[0].id = CORBA::string_dup("orvex");
    name[0].kind = CORBA::string_dup("");

    // Every address that can reach the working data, said once; without an
    // endpoint on the command line nothing beyond loopback may be among them.
    const std::vector<std::string> addresses = orvex::listeningAddresses();
    for (const std::string& address : addresses) std::printf("Listening on %s\n", address.c_str());
    for (const std::string& address : addresses) {
        if (!endpointGiven && !orvex::isLoopbackAddress(address)) {
            std::cerr << prog << ": listening on " << address
                      << " was not asked for on the command line (-ORBendPoint); not starting"
                      << std::endl;
            return 1;
        }
    }

    if (withNamingReport(prog, [&] { nc->rebind(name, ref); }) != 0) return 1;
    // Result files an earlier server was writing here when it was stopped.
    if (const int removed = RemoveLeftoverResultFiles(""))
        std::printf("Removed %d unfinished result file(s) an earlier run left here\n", removed);
    manager->activate();
    std::printf("Server started\n");
    std::fflush(stdout);

    bool unbound = false;
    int status = 0;
    {
        PeriodicStdoutFlush flusher;
        StopOnSignal watcher(orb, nc, name, prog);
        orb->run();
        unbound = watcher.unbound();
        status = watcher.status();
    }
    if (!unbound) status = withNamingReport(prog, [&] { nc->unbind(name); });
    return status;
}

}  // namespace

}  // namespace orvex

int main(int argc, char** argv) {
    using namespace orvex;

    // Fully buffered; flushed after every operation and every second.
    UseFullyBufferedStdout();

    // Large meshes come and go with every upload (the received sequences, the
    // records, the work arrays). Served from one heap that keeps its pages,
    // the next upload reuses them instead of faulting in fresh zeroed pages,
    // which took a third of an upload. One arena is enough: requests are
    // served one at a time. The heap serves every block, however large: the
    // allocator will not raise its mapping threshold above 32 MiB, so the
    // larger arrays (the triangle records of a million triangles) would
    // otherwise be mapped afresh, and faulted in page by page, every time.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // A growing store of the geometry library reserves address space ahead
    // of its cells; none needs more than one request may add, since a
    // request that would is refused before it starts.
    zy::setStoreReservationCap(size_t(kMemoryBudgetBytes));

    // Blocked before the ORB starts its threads, so all of them inherit the
    // mask and only the watcher thread ever receives these signals.
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    int status = 0;
    CORBA::ORB_var orb;
    try {
        // The loopback interface only, unless asked otherwise: anyone who can
        // reach the port can replace the working data.
        // Only the command line may open it wider: an endpoint from the
        // environment or a configuration file would be added to the default,
        // not replace it, so those are set aside.
        const bool endpointGiven = orvex::endpointOnCommandLine(argc, argv);
        std::vector<OrbOption> options = defaultOrbOptions();
        if (!endpointGiven) {
            options.emplace_back("endPoint", "giop:tcp:127.0.0.1:");
            orvex::EndpointSettingsAside aside;
            orb = initOrvexOrb(argc, argv, options);
        } else {
            orb = initOrvexOrb(argc, argv, options);
        }
        // Replies larger than one message would fail on the wire; they are
        // refused with a line instead.
        orvex::setReplyMessageLimit(omniORB::giopMaxMsgSize());
        status = run(orb, argv, endpointGiven);
    } catch (CORBA::Exception& e) {
        std::cerr << describeCorbaException(e) << std::endl;
        status = 1;
    }
    if (!CORBA::is_nil(orb)) {
        try {
            orb->destroy();
        } catch (CORBA::Exception& e) {
            std::cerr << describeCorbaException(e) << std::endl;
            status = 1;
        }
    }
    return status;
}
