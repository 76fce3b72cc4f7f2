// Starts the real program on an X server (run under xvfb-run.sh) and checks
// its main window as the X server sees it, then closes it like a user would.
//
//   e2e_launch_test [gtest options] PATH_TO_PROGRAM
//
// The program is started once for the whole suite; the closing test runs
// last and the suite kills the program if it is still running at the end.
#include "Resources.h"
#include "XProbe.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

using namespace xprobe;
using namespace std::chrono_literals;

namespace {

std::string gProgram;

// Generous: these only keep a broken run from hanging, they are no targets.
constexpr auto kMapDeadline = 30s;
constexpr auto kExitDeadline = 10s;

const std::string kTitle = "sorvanta";

class LaunchMainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        error_.clear();
        probe_ = XProbe::Open(&error_);
        if (!probe_) return;
        child_ = ChildProcess::Spawn({gProgram}, &error_);
        if (!child_) return;
        const auto mapped = probe_->WaitForMappedWindow(kTitle, Clock::now() + kMapDeadline, child_.get(), &error_);
        if (!mapped) return;
        window_ = probe_->Describe(mapped->window);
    }

    static void TearDownTestSuite() {
        child_.reset();  // kills the program if a test left it running
        probe_.reset();
    }

    void SetUp() override { ASSERT_NE(window_.id, 0u) << error_; }

    static inline std::string error_;
    static inline std::unique_ptr<XProbe> probe_;
    static inline std::unique_ptr<ChildProcess> child_;
    static inline WindowInfo window_;
};

TEST_F(LaunchMainWindow, MainWindowIsTitledSorvanta) {
    EXPECT_EQ(window_.wmName, kTitle);
    EXPECT_EQ(window_.netWmName, kTitle);
}

TEST_F(LaunchMainWindow, MainWindowBelongsToTheStartedProgram) {
    EXPECT_EQ(window_.pid, static_cast<uint32_t>(child_->Pid()));
}

TEST_F(LaunchMainWindow, ClientAreaIs393By279) {
    EXPECT_EQ(window_.width, 393);
    EXPECT_EQ(window_.height, 279);
}

TEST_F(LaunchMainWindow, WindowCannotBeResized) {
    EXPECT_TRUE(window_.hints.hasMin);
    EXPECT_TRUE(window_.hints.hasMax);
    EXPECT_EQ(window_.hints.minWidth, 393);
    EXPECT_EQ(window_.hints.minHeight, 279);
    EXPECT_EQ(window_.hints.maxWidth, 393);
    EXPECT_EQ(window_.hints.maxHeight, 279);
}

// With no window manager to move it, the window stays where it asked to be.
TEST_F(LaunchMainWindow, WindowSitsAtItsDesignedPosition) {
    EXPECT_EQ(window_.x, 271);
    EXPECT_EQ(window_.y, 109);
}

TEST_F(LaunchMainWindow, OnlyTheMainWindowIsShownAtStart) {
    std::vector<std::string> shown;
    for (const WindowInfo& w : probe_->ViewableTopLevels())
        if (w.pid == static_cast<uint32_t>(child_->Pid())) shown.push_back(w.netWmName.empty() ? w.wmName : w.netWmName);
    EXPECT_EQ(shown, std::vector<std::string>{kTitle});
}

// The icon the window hands to the desktop is the 32 x 32 application icon.
TEST_F(LaunchMainWindow, WindowCarriesTheApplicationIcon) {
    Resources::InitResources();
    const QImage expected = QImage(QStringLiteral(":/icon/sorvanta.ico")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(expected.size(), QSize(32, 32));
    const IconImage* icon32 = nullptr;
    for (const IconImage& icon : window_.icons)
        if (icon.width == 32 && icon.height == 32) icon32 = &icon;
    ASSERT_NE(icon32, nullptr) << "no 32 x 32 image among " << window_.icons.size() << " window icons";
    int different = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (icon32->argb[static_cast<size_t>(y) * 32 + static_cast<size_t>(x)] != expected.pixel(x, y)) ++different;
    EXPECT_EQ(different, 0);
}

// Runs last: the suite's program is gone afterwards.
TEST_F(LaunchMainWindow, ClosingTheWindowEndsTheProgramWithStatusZero) {
    ASSERT_TRUE(window_.acceptsDelete) << "the window does not take WM_DELETE_WINDOW";
    ASSERT_TRUE(probe_->RequestClose(window_.id));
    const auto status = child_->WaitForExit(Clock::now() + kExitDeadline);
    ASSERT_TRUE(status.has_value()) << "still running " << std::chrono::seconds(kExitDeadline).count()
                                    << " s after the close request";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: %s [gtest options] PROGRAM\n", argv[0]);
        return 2;
    }
    gProgram = argv[1];
    return RUN_ALL_TESTS();
}
