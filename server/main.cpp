// The geometry server: one Orvex object, published in the naming service as
// "orvex", serving until SIGINT or SIGTERM.

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include "idl/OrvexCorba.h"
#include "server/Orvex_impl.h"
#include "server/ServerOutput.h"

namespace {

// Whether the command line or the environment names a listening endpoint. The
// ORB adds an endPoint option to those instead of letting them replace it, so
// the loopback default may only be given when there are none.
bool listeningEndpointGiven(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-ORBendPoint") == 0 ||
            std::strcmp(argv[i], "-ORBendPointNoPublish") == 0)
            return true;
    return std::getenv("ORBendPoint") != nullptr || std::getenv("ORBendPointNoPublish") != nullptr;
}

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
class StopOnSignal {
public:
    StopOnSignal(CORBA::ORB_ptr orb, CosNaming::NamingContext_ptr nc, const CosNaming::Name& name,
                 const char* prog)
        : orb_(CORBA::ORB::_duplicate(orb)),
          nc_(CosNaming::NamingContext::_duplicate(nc)),
          name_(name),
          prog_(prog),
          thread_([this] { watch(); }) {}

    ~StopOnSignal() {
        if (!acting_.exchange(true)) {
            // The event loop ended without a signal: release the watcher.
            abandoned_ = true;
            pthread_kill(thread_.native_handle(), SIGTERM);
        }
        thread_.join();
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
        // The ORB ends only once the running request has finished, which may
        // take hours; the name is gone already, so after a short grace the
        // process ends without it (the surface state is the process's own).
        std::thread([status = status_] {
            std::this_thread::sleep_for(kStopGrace);
            std::fprintf(stderr, "A request is still running: the server stops without it\n");
            std::fflush(stdout);
            std::_Exit(status);
        }).detach();
        orb_->shutdown(false);
    }

    CORBA::ORB_var orb_;
    CosNaming::NamingContext_var nc_;
    CosNaming::Name name_;
    const char* prog_;
    std::atomic<bool> acting_{false};
    std::atomic<bool> abandoned_{false};
    bool unbound_ = false;
    int status_ = 0;
    std::thread thread_;  // last: starts once everything above is set
};

int run(CORBA::ORB_ptr orb, int /*argc*/, char** argv) {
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

    if (withNamingReport(prog, [&] { nc->rebind(name, ref); }) != 0) return 1;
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

int main(int argc, char** argv) {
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

    // Blocked before the ORB starts its threads, so all of them inherit the
    // mask and only the watcher thread ever receives these signals.
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    int status = 0;
    CORBA::ORB_var orb;
    try {
        // The loopback interface only, unless asked otherwise: anyone who can
        // reach the port can replace the working data.
        std::vector<OrbOption> options = defaultOrbOptions();
        if (!listeningEndpointGiven(argc, argv))
            options.emplace_back("endPoint", "giop:tcp:127.0.0.1:");
        orb = initOrvexOrb(argc, argv, options);
        status = run(orb, argc, argv);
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
