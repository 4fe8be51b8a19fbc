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

}  // namespace
