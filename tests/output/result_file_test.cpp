// Result files written through a temporary file and a rename: complete files,
// a simulated full disk, symbolic links, directories in the way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "output/ResultFile.h"
#include "tests/output/FileTestSupport.h"

using namespace orvex;

namespace {

using namespace filetest;
using ResultFileTest = ScratchDirectory;

// A text long enough to cross any small size limit: `lines` numbered lines.
std::string Lines(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += std::to_string(i) + " 0.500000 1.250000\n";
    return text;
}

bool WriteLines(ResultFile& f, int lines) {
    bool ok = true;
    for (int i = 0; i < lines; ++i) ok = f.print("%d %f %f\n", i, 0.5, 1.25) && ok;
    return ok;
}

bool IsSymlink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST_F(ResultFileTest, CompleteFileReplacesTheEarlierOneWithFopenPermissions) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier file" : "no earlier file");
        if (earlier) WriteAll("tmp", "earlier contents\n");
        std::string printed = PipedStdoutOf([] {
            ResultFile f("tmp");
            ASSERT_TRUE(f.isOpen()) << f.error();
            EXPECT_TRUE(WriteLines(f, 1000));
            EXPECT_TRUE(f.commit());
            EXPECT_EQ(f.error(), "");
        });
        EXPECT_EQ(printed, "");
        EXPECT_EQ(ReadAll("tmp"), Lines(1000));
        EXPECT_EQ(Entries(), std::set<std::string>{"tmp"});
        const mode_t mask = umask(0);
        umask(mask);
        struct stat st;
        ASSERT_EQ(stat("tmp", &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    }
}

TEST_F(ResultFileTest, PathInAnotherDirectory) {
    std::filesystem::create_directory("out");
    {
        ResultFile f("out/tensor.igs");
        ASSERT_TRUE(f.isOpen());
        f.print("S      1\n");
        EXPECT_TRUE(f.commit());
    }
    EXPECT_EQ(ReadAll("out/tensor.igs"), "S      1\n");
    EXPECT_EQ(Entries("out"), std::set<std::string>{"tensor.igs"});
}

// A count known only at the end goes over its fixed-width placeholder, across
// the stream's buffer, and writing goes on at the end.
TEST_F(ResultFileTest, CountOverItsPlaceholder) {
    ResultFile f("tmp2");
    ASSERT_TRUE(f.isOpen());
    EXPECT_TRUE(f.print("%10d\n", 0));
    EXPECT_TRUE(WriteLines(f, 5000));
    EXPECT_TRUE(f.printAtStart("%10d\n", 5001));
    EXPECT_TRUE(f.print("last\n"));
    EXPECT_TRUE(f.commit());
    EXPECT_EQ(ReadAll("tmp2"), "      5001\n" + Lines(5000) + "last\n");
}

// A full disk (simulated by a file size limit) in the middle of a line: the
// earlier file stays whole, the temporary file goes, one line says why.
TEST_F(ResultFileTest, FullDiskKeepsTheEarlierFile) {
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "an earlier file" : "no earlier file");
        std::filesystem::remove("tmp");
        if (earlier) WriteAll("tmp", "earlier contents\n");
        bool committed = true, printedOk = true;
        const std::string printed = PipedStdoutOf([&] {
            const FileSizeLimit limit(1000);
            ResultFile f("tmp");
            ASSERT_TRUE(f.isOpen());
            printedOk = WriteLines(f, 10000);  // about 250 kB
            committed = f.commit();
        });
        EXPECT_FALSE(printedOk);
        EXPECT_FALSE(committed);
        EXPECT_EQ(printed,
                  "The file \"tmp\" was not written (File too large); an earlier file of that name "
                  "is kept.\n");
        if (earlier) {
            EXPECT_EQ(ReadAll("tmp"), "earlier contents\n");
            EXPECT_EQ(Entries(), std::set<std::string>{"tmp"});
        } else {
            EXPECT_EQ(Entries(), std::set<std::string>{});
        }
    }
}

// A full disk that only shows when the buffered tail is flushed.
TEST_F(ResultFileTest, FullDiskAtTheFinalFlush) {
    WriteAll("tmp", "earlier contents\n");
    bool printedOk = false, committed = true;
    const std::string printed = PipedStdoutOf([&] {
        const FileSizeLimit limit(10);
        ResultFile f("tmp");
        ASSERT_TRUE(f.isOpen());
        printedOk = f.print("%s\n", "twenty-one characters");  // stays in the stream's buffer
        committed = f.commit();
    });
    EXPECT_TRUE(printedOk);
    EXPECT_FALSE(committed);
    EXPECT_NE(printed.find("(File too large)"), std::string::npos) << printed;
    EXPECT_EQ(ReadAll("tmp"), "earlier contents\n");
    EXPECT_EQ(Entries(), std::set<std::string>{"tmp"});
}

// A link named like the result is replaced, never followed: its target keeps
// its contents, and a dangling link's target is not created.
TEST_F(ResultFileTest, SymbolicLinkIsReplacedNotFollowed) {
    WriteAll("victim", "precious\n");
    struct Case {
        const char* target;
        bool targetExists;
    } cases[] = {{"victim", true}, {"nowhere", false}, {".", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::filesystem::remove("tmp");
        ASSERT_EQ(symlink(c.target, "tmp"), 0);
        {
            ResultFile f("tmp");
            ASSERT_TRUE(f.isOpen()) << f.error();
            f.print("new\n");
            EXPECT_TRUE(f.commit());
        }
        EXPECT_FALSE(IsSymlink("tmp"));
        EXPECT_EQ(ReadAll("tmp"), "new\n");
        EXPECT_EQ(ReadAll("victim"), "precious\n");
        EXPECT_EQ(std::filesystem::exists("nowhere"), false);
        EXPECT_EQ(Entries(), (std::set<std::string>{"tmp", "victim"}));
    }
}

TEST_F(ResultFileTest, DirectoryInTheWayIsRefused) {
    // Present before the write starts: refused at once, nothing printed yet.
    std::filesystem::create_directory("tmp");
    {
        ResultFile f("tmp");
        EXPECT_FALSE(f.isOpen());
        EXPECT_EQ(f.error(), "Is a directory");
        EXPECT_FALSE(f.print("lost\n"));
        const std::string printed = PipedStdoutOf([&] { EXPECT_FALSE(f.commit()); });
        EXPECT_EQ(printed,
                  "The file \"tmp\" was not written (Is a directory); an earlier file of that name "
                  "is kept.\n");
    }
    // Appearing while the file is written: the rename fails.
    std::filesystem::remove("tmp");
    WriteAll("other", "kept\n");
    {
        ResultFile f("other");
        ASSERT_TRUE(f.isOpen());
        f.print("new\n");
        std::filesystem::remove("other");
        std::filesystem::create_directories("other/inside");
        const std::string printed = PipedStdoutOf([&] { EXPECT_FALSE(f.commit()); });
        EXPECT_NE(printed.find("The file \"other\" was not written ("), std::string::npos)
            << printed;
    }
    EXPECT_TRUE(std::filesystem::is_directory("other/inside"));
    EXPECT_EQ(Entries(), std::set<std::string>{"other"});
}

TEST_F(ResultFileTest, MissingDirectoryIsRefused) {
    ResultFile f("no/such/dir/tmp");
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(f.error(), "No such file or directory");
}

// Without commit nothing reaches the result name.
TEST_F(ResultFileTest, AbandonedFileLeavesNothing) {
    WriteAll("tmp", "earlier contents\n");
    {
        ResultFile f("tmp");
        f.print("half a li");
    }
    EXPECT_EQ(ReadAll("tmp"), "earlier contents\n");
    EXPECT_EQ(Entries(), std::set<std::string>{"tmp"});
}

// A process that ends while it writes (the server abandoning a request) takes
// its unfinished temporaries with it; finished results and other writers'
// results stay, and a write that goes on afterwards fails as any failed write.
TEST_F(ResultFileTest, UnfinishedFilesAreRemovedWhenTheProcessGivesUp) {
    WriteAll("tmp2", "earlier contents\n");
    {
        ResultFile done("tmp3.glx");
        ASSERT_TRUE(WriteLines(done, 10));
        ASSERT_TRUE(done.commit());
    }
    ResultFile a("tmp2");
    ResultFile b("out.pts");
    ASSERT_TRUE(a.isOpen() && b.isOpen());
    WriteLines(a, 100);
    WriteLines(b, 100);
    EXPECT_EQ(Entries().size(), 4u);  // two results, two temporaries
    RemoveUnfinishedResultFiles();
    EXPECT_EQ(Entries(), (std::set<std::string>{"tmp2", "tmp3.glx"}));
    EXPECT_EQ(ReadAll("tmp3.glx"), Lines(10));
    const std::string printed = PipedStdoutOf([&] { EXPECT_FALSE(a.commit()); });
    EXPECT_EQ(printed.rfind("The file \"tmp2\" was not written (", 0), 0u) << printed;
    EXPECT_EQ(ReadAll("tmp2"), "earlier contents\n");
    EXPECT_EQ(Entries(), (std::set<std::string>{"tmp2", "tmp3.glx"}));
}

// At start-up the server sweeps its working directory for temporaries a
// killed run left: exactly the names a ResultFile gives them, and only
// regular files.
TEST_F(ResultFileTest, LeftoverTemporariesAreSweptByName) {
    const std::string hex = "0123456789abcdef";
    const std::set<std::string> leftovers = {
        ".tmp2." + hex + ".part", ".newop.txt.fedcba9876543210.part",
        "..Knots.pts." + hex + ".part",  // the result "..Knots.pts"
        ". a b ." + hex + ".part"};
    const std::set<std::string> kept = {
        "tmp2",
        ".tmp2." + hex,                 // no ending
        ".tmp2.0123456789abcde.part",   // 15 digits
        ".tmp2.0123456789ABCDEF.part",  // not as written
        ".tmp2.0123456789abcdeg.part",  // not hexadecimal
        "tmp2." + hex + ".part",        // not hidden
        "." + hex + ".part",            // no result name
        ".tmp2_" + hex + ".part",       // no separator
    };
    for (const std::string& name : leftovers) WriteAll(name, "half a li");
    for (const std::string& name : kept) WriteAll(name, "kept");
    // Names that match but are not regular files: a link (and what it names)
    // and a folder.
    std::filesystem::create_directory("target");
    WriteAll("target/result", "kept");
    ASSERT_EQ(symlink("target/result", (".link." + hex + ".part").c_str()), 0);
    std::filesystem::create_directory(".dir." + hex + ".part");
    std::filesystem::create_directory("sub");
    WriteAll("sub/.tmp2." + hex + ".part", "not swept: another folder");

    EXPECT_EQ(RemoveLeftoverResultFiles(""), 4);
    std::set<std::string> expected = kept;
    expected.insert({"target", ".link." + hex + ".part", ".dir." + hex + ".part", "sub"});
    EXPECT_EQ(Entries(), expected);
    EXPECT_EQ(ReadAll("target/result"), "kept");
    EXPECT_EQ(Entries("sub").size(), 1u);

    // A folder given by name works the same; nothing is left to remove.
    WriteAll("sub/.x." + hex + ".part", "");
    EXPECT_EQ(RemoveLeftoverResultFiles("sub"), 2);
    EXPECT_EQ(RemoveLeftoverResultFiles(""), 0);
    EXPECT_EQ(RemoveLeftoverResultFiles("no/such/folder"), 0);
}

}  // namespace
