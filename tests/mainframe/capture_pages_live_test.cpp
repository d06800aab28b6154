// Vistrel offscreen on a simulated KOTA2 board with the ZI-S110 sensor, capturing through the
// sensor-control pages as a user does: three frames set on "Capture::Still Image", BMP and RAW
// ticked on "Capture::Capture Info", the Capture command opens Capture Info on the first of the
// three stills, ">>" steps on, "Save to file and continue" writes the files the page lists and
// the live picture comes back; a capture path that cannot be made is reported while the still
// keeps waiting, and "Cancel" ends the capture. On "Capture::Video" a raw format and a name make
// the Record command write numbered raw files under that name.
#include "capture_page.h"
#include "image_app.h"
#include "image_view.h"
#include "main_frame.h"
#include "sensor_ctrl_dlg.h"
#include "still_photo_page.h"
#include "tree_prop_sheet.h"
#include "video_cap_page.h"

#include "imaging/pipe_params.h"
#include "shell/image_doc.h"
#include "shell/menu_state.h"

#include "sim_fixture.h"
#include "test_doubles.h"
#include "testsupport/qt_test_application.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace zi::shell;
using zi::pages::CSC_CapturePage;
using zi::pages::CSC_StillPhoto;
using zi::pages::CSC_VideoCap;
using zi::pages::CSensorCtrlDlg;
namespace fs = std::filesystem;
namespace param = imaging::param;

// Bound for waits on the streaming threads; a healthy run needs a small part of it.
constexpr int kWaitMs = 60000;
constexpr int kWaiting = static_cast<int>(CaptureState::Waiting);

[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("capture_pages_live_tests"));

class CapturePagesLive : public ::testing::Test {
protected:
    void SetUp() override {
        workspace_ = std::make_unique<shelltest::SimulatedWorkspace>("capture_pages_live");
        app_ = std::make_unique<CImageApp>();
        auto prompt = std::make_unique<shelltest::ScriptedPrompt>();
        prompt_ = prompt.get();
        app_->SetPrompt(std::move(prompt));
        ASSERT_TRUE(app_->InitInstance({}));
        frame_ = app_->GetMainFrame();
        ASSERT_NE(frame_, nullptr);
        view_ = frame_->GetView();
        dialog_ = qobject_cast<zi::pages::CSensorCtrlDlg*>(frame_->SensorControlDialog());
        ASSERT_NE(dialog_, nullptr);
        ASSERT_TRUE(view_->IsRunning()); // "Play on start" defaults to 1
    }
    void TearDown() override {
        if (frame_ != nullptr)
            frame_->close();
        app_.reset();
        workspace_.reset();
    }

    // The user clicks the page's node in the dialog's tree (opening its parent first).
    template <typename Page> Page* openPage(const QString& parent, const QString& name) {
        QTreeWidget* tree = dialog_->Sheet()->Tree();
        QTreeWidgetItem* item = nullptr;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = tree->topLevelItem(i);
            if (top->text(0) != parent)
                continue;
            tree->expandItem(top);
            for (int c = 0; c < top->childCount(); ++c)
                if (top->child(c)->text(0) == name)
                    item = top->child(c);
        }
        if (item == nullptr)
            return nullptr;
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(item).center());
        return dynamic_cast<Page*>(dialog_->Sheet()->GetActivePage());
    }
    static void typeAndEnter(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Ticks or clears a box as the user would: a click when it is not as wanted.
    static void setBox(QCheckBox* box, bool checked) {
        if (box->isChecked() != checked)
            box->click();
        ASSERT_EQ(box->isChecked(), checked);
    }
    int captureMode() { return view_->colorPipe().GetParam(param::CaptureMode); }
    bool waitForFrames(uint64_t frames) {
        const uint64_t target = view_->display().framesShown.load() + frames;
        return QTest::qWaitFor([&] { return view_->display().framesShown.load() >= target; },
                               kWaitMs);
    }
    uintmax_t frameBytes() const {
        const zi_sensor_t* sensor = GetDoc()->GetCamera()->sensor;
        return static_cast<uintmax_t>(sensor->pixelBytes) * sensor->width * sensor->height;
    }

    std::unique_ptr<shelltest::SimulatedWorkspace> workspace_;
    std::unique_ptr<CImageApp> app_;
    shelltest::ScriptedPrompt* prompt_ = nullptr;
    CMainFrame* frame_ = nullptr;
    CImageView* view_ = nullptr;
    CSensorCtrlDlg* dialog_ = nullptr;
};

} // namespace

TEST_F(CapturePagesLive, ThreeStillsSteppedSavedAndAFailedSaveReported) {
    auto* still = openPage<CSC_StillPhoto>("Capture", "Still Image");
    ASSERT_NE(still, nullptr);
    setBox(still->screenCaptureBox(), false); // the sensor's own still grab
    typeAndEnter(still->framesEdit(), "3");
    EXPECT_EQ(view_->colorPipe().GetParam(param::NumCaptureFrames), 3);

    auto* info = openPage<CSC_CapturePage>("Capture", "Capture Info");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(dialog_->CapturePage(), info);
    setBox(info->bmpBox(), true);
    setBox(info->bmpInfoBox(), false);
    setBox(info->rawBox(), true);
    setBox(info->textBox(), false);
    setBox(info->rawTiffBox(), false);
    setBox(info->colourTiffBox(), false);
    setBox(info->autoIncrementBox(), true);
    const fs::path stills = workspace_->folder() / "stills";
    typeAndEnter(info->pathEdit(), QString::fromStdString((stills / "shot").string()));

    // The Capture command from another page: the dialog comes back on Capture Info.
    openPage<CSC_StillPhoto>("Capture", "Still Image");
    frame_->MenuAction(kCmdCaptureImage)->trigger();
    // The page has seen the still waiting when it offers to save it.
    const auto waitingShown = [&] {
        return QTest::qWaitFor(
            [&] { return captureMode() == kWaiting && info->saveButton()->isEnabled(); }, kWaitMs);
    };
    ASSERT_TRUE(waitingShown()) << "state " << captureMode();
    EXPECT_EQ(info->counterText()->text(), QStringLiteral("1/3"));
    EXPECT_EQ(dialog_->Sheet()->GetActivePage(), info);
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_FALSE(info->previousButton()->isEnabled());
    ASSERT_TRUE(info->nextButton()->isEnabled());

    info->nextButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return info->counterText()->text() == "2/3"; }, kWaitMs));
    ASSERT_TRUE(waitingShown());
    EXPECT_TRUE(info->previousButton()->isEnabled());
    EXPECT_TRUE(info->nextButton()->isEnabled());

    // Saved: the page lists the two files, they are there, and the live picture comes back.
    info->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return captureMode() == 0; }, kWaitMs));
    EXPECT_EQ(info->fileList()->toPlainText(), QStringLiteral("shot0000.bmp\nshot0000.raw\n"));
    EXPECT_EQ(fs::file_size(stills / "shot0000.raw"), frameBytes());
    EXPECT_TRUE(fs::is_regular_file(stills / "shot0000.bmp"));
    EXPECT_FALSE(fs::exists(stills / "shot0000.txt"));
    EXPECT_TRUE(view_->IsRunning());
    EXPECT_TRUE(waitForFrames(2));
    EXPECT_FALSE(info->saveButton()->isEnabled());

    // A path below a plain file: the save says why, and the still waits for another try.
    const fs::path plain = workspace_->folder() / "plain";
    { std::ofstream(plain) << "not a folder"; }
    typeAndEnter(info->pathEdit(), QString::fromStdString((plain / "shot").string()));
    frame_->MenuAction(kCmdCaptureImage)->trigger();
    ASSERT_TRUE(waitingShown());
    EXPECT_EQ(info->fileList()->toPlainText(), QString()); // nothing of the last save
    const size_t noticesBefore = prompt_->texts.size();
    info->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return info->fileList()->toPlainText().contains("capture path"); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompt_->texts.size() > noticesBefore; }, kWaitMs));
    EXPECT_NE(prompt_->texts.back().find("There was a problem finding the capture path [" +
                                         (plain / "shot").string() + "]."),
              std::string::npos)
        << prompt_->texts.back();
    QTest::qWait(100); // nothing moves the capture on by itself
    EXPECT_EQ(captureMode(), kWaiting);
    EXPECT_TRUE(info->saveButton()->isEnabled());
    EXPECT_TRUE(info->fileList()->toPlainText().contains("capture path"));

    info->cancelButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return captureMode() == 0; }, kWaitMs));
    EXPECT_TRUE(view_->IsRunning());
    EXPECT_TRUE(waitForFrames(2));
    EXPECT_FALSE(fs::exists(plain / "shot0000.bmp"));
}

TEST_F(CapturePagesLive, RawVideoUnderTheChosenName) {
    auto* video = openPage<CSC_VideoCap>("Capture", "Video");
    ASSERT_NE(video, nullptr);
    const fs::path clips = workspace_->folder() / "clips";
    typeAndEnter(video->fileNameEdit(), QString::fromStdString((clips / "run.avi").string()));
    EXPECT_EQ(video->formatList()->currentText(), QStringLiteral("AVI"));
    video->formatList()->setFocus();
    QTest::keyClick(video->formatList(), Qt::Key_Down); // "Raw"
    EXPECT_EQ(video->fileNameEdit()->text().toStdString(), (clips / "run.raw").string());

    for (int recording = 0; recording < 2; ++recording) {
        frame_->MenuAction(kCmdRecordVideo)->trigger();
        ASSERT_TRUE(view_->recording());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return view_->display().recorder.recordedFrames.load() >= 2; }, kWaitMs));
        frame_->MenuAction(kCmdRecordVideo)->trigger();
        EXPECT_FALSE(view_->recording());
        const uint32_t frames = view_->display().recorder.recordedFrames.load();
        // The first free sequence number, then the recording's own number.
        const std::string base = "run0000000" + std::to_string(recording);
        EXPECT_EQ(fs::file_size(clips / (base + ".raw")), frames * frameBytes()) << base;
        EXPECT_TRUE(fs::is_regular_file(clips / (base + ".txt"))) << base;
    }
    EXPECT_FALSE(fs::exists(clips / "run00000000.avi"));
}
