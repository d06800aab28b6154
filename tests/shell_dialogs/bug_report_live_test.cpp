// Help's "Bug Report" on a streaming simulated board: the stream stops while the dialog is up and
// starts again afterwards, the text composes with the user's fields, and the clipboard gets it.
#include "dialogs_fixture.h"

#include "bug_report_dlg.h"

#include "shell/capture_description.h"

#include "testsupport/qt_test_application.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <cstdlib>

namespace {

using namespace dialogtest;

// Registered while static variables are built, so Qt's application exists before a test in the
// program opens a window. googletest owns the environment and deletes it; the variable exists only
// to make the registration run.
[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("shell_dialogs_live_tests"));

using BugReportLive = DialogsLive;

TEST_F(BugReportLive, TheReportShowsWithTheStreamStoppedAndCopiesToTheClipboard) {
    // The boards of this test stand in for those ZIUSB_SIM names.
    ::setenv("ZIUSB_SIM", "0=KOTA2:sensor_data/ZI-S110.sdat", 1);
    // The destructor clears the variable even when an ASSERT leaves the test early, so the name
    // does not reach the tests that follow in this process.
    struct Unset {
        ~Unset() { ::unsetenv("ZIUSB_SIM"); }
    } unset;
    useBoards({"ZI-S110"});
    ASSERT_TRUE(start());
    ASSERT_TRUE(view().IsRunning());
    QAction* item = frame().MenuAction(kCmdBugReport);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());

    // Starts as true so that a hook which did not run fails the check below instead of passing it.
    bool streamingMeanwhile = true;
    QString composed;
    // Stands in for the dialog's modal run. It is called from within trigger(), which is why the
    // locals captured by reference are filled once trigger() returns.
    frame().runBugReport = [&](CBugReportDlg& dialog) {
        streamingMeanwhile = view().IsRunning();
        QTest::keyClicks(dialog.DescriptionEdit(), QStringLiteral("The picture froze."));
        // Taken after the typing and before Copy, so the clipboard is compared with the text the
        // button was meant to copy.
        composed = dialog.ComposedText();
        QTest::mouseClick(dialog.CopyButton(), Qt::LeftButton);
    };
    item->trigger();
    EXPECT_FALSE(streamingMeanwhile);
    EXPECT_TRUE(view().IsRunning());

    // The opening is compared as one piece, which fixes its order and blank lines; the sections
    // after it are only looked for, wherever they stand.
    const QString head = QStringLiteral("Email bug info to: %1\n\nBug Description:\nThe picture "
                                        "froze.\n\nApplication version info:\n")
                             .arg(QString::fromLatin1(kSupportMailAddress));
    EXPECT_TRUE(composed.startsWith(head)) << composed.left(200).toStdString();
    for (const char* section :
         {"Camera info:\n", "Operating system info:\n", "Processor info:\n",
          "USB host controllers:\n", "Camera driver info:\n", "\tFound Device: simulated board\n\n",
          "Register state:\n", "ColorPipe state:\n"})
        EXPECT_TRUE(composed.contains(QString::fromLatin1(section))) << section;
    EXPECT_EQ(QGuiApplication::clipboard()->text(), composed);
}

// Without streaming the dialog leaves the stream alone.
TEST_F(BugReportLive, AStoppedStreamStaysStopped) {
    useBoards({"ZI-S110"});
    ASSERT_TRUE(start({{kOptPlayOnStart, 0}}));
    // The expectation inside the hook proves nothing if the hook does not run, hence the count.
    int shown = 0;
    frame().runBugReport = [&](CBugReportDlg& dialog) {
        ++shown;
        EXPECT_TRUE(dialog.ComposedText().contains(QStringLiteral("sensor->sensorName = ZI-S110")));
    };
    frame().MenuAction(kCmdBugReport)->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(view().IsRunning());
}

} // namespace

namespace {

using namespace dialogtest;

// While the program runs, capture descriptions end with the system report; it goes with the
// program.
TEST_F(BugReportLive, CaptureDescriptionsEndWithTheReport) {
    useBoards({"ZI-S110"});
    ASSERT_TRUE(start({{kOptPlayOnStart, 0}}));
    DescriptionInputs inputs;
    // Both pointers lead into the running program and are good only until app_ is reset below.
    inputs.camera = document().GetCamera();
    inputs.colorPipe = &view().colorPipe();
    const std::string text = BuildCaptureDescription(inputs);
    const size_t report = text.find("Application version info:\n");
    ASSERT_NE(report, std::string::npos) << text;
    // A missing "Sensor info" gives npos, the largest size_t, so this one comparison also fails
    // when the section is absent.
    EXPECT_LT(text.find("Sensor info:\n"), report);
    // These searches begin at the report, because the sensor name may already stand in the part
    // before it.
    EXPECT_NE(text.find("\tsensor->sensorName = ZI-S110\n", report), std::string::npos);
    EXPECT_NE(text.find("Register state:\n", report), std::string::npos);
    EXPECT_NE(text.find("ColorPipe state:\n", report), std::string::npos);

    frame().close();
    app_.reset();
    // Empty inputs on purpose: the camera and the colour pipe went with the program.
    EXPECT_EQ(BuildCaptureDescription(DescriptionInputs{}).find("Application version info:"),
              std::string::npos);
}

} // namespace
