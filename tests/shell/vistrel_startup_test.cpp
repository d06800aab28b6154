// Vistrel started in-process on the offscreen platform against a simulated board: start-up
// opens the board from sensor_data, a register written through the document reaches the
// simulated sensor and a watching window, and closing writes Vistrel.ini without disturbing
// what else the file holds.
#include "image_app.h"
#include "main_frame.h"
#include "notice_board.h"
#include "qt_message_sink.h"
#include "qt_shell_prompt.h"
#include "shell/image_doc.h"
#include "shell/register_watch_list.h"
#include "shell/warnings.h"
#include "shell_message_event.h"

#include "sim_fixture.h"
#include "test_doubles.h"
#include "testsupport/qt_number_convention.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include "report/report.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace zi::shell;

class MessageRecorder : public QObject {
public:
    struct Message {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    std::vector<Message> received;

protected:
    bool event(QEvent* event) override {
        if (event->type() == ShellMessageEvent::eventType()) {
            const auto* message = static_cast<ShellMessageEvent*>(event);
            received.push_back({message->message(), message->wParam(), message->lParam()});
            return true;
        }
        return QObject::event(event);
    }
};

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Everything written to standard error from construction until take().
class StderrCapture {
public:
    StderrCapture() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() {
        restore();
        std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string take() {
        restore();
        std::rewind(file_);
        std::string text;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            text.append(buffer, n);
        return text;
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    std::FILE* file_;
    int saved_;
};

} // namespace

class VistrelStartupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testsupport::AdoptProgramNumberConvention(); }

    void startsOpensTheSimulatedBoardWritesAndQuits() {
        shelltest::SimulatedWorkspace workspace("vistrel_startup");
        const auto iniPath = workspace.folder() / "Vistrel.ini";
        writeBytes(iniPath, "; kept as written\r\n[Vistrel]\r\nApplication Pos X=60\r\n"
                            "Application Pos Y=70\r\nActivePage for ZI-S110=3\r\n\r\n"
                            "[WarningDlg]\r\nWarning[61222]=7\r\n");

        CImageApp app;
        auto prompt = std::make_unique<shelltest::ScriptedPrompt>();
        shelltest::ScriptedPrompt* answers = prompt.get();
        app.SetPrompt(std::move(prompt));
        QVERIFY(app.InitInstance({}));
        QCOMPARE(GetApp(), &app);

        CMainFrame* frame = app.GetMainFrame();
        QVERIFY(frame != nullptr);
        QVERIFY(frame->isVisible());
        QCOMPARE(frame->pos(), QPoint(60, 70));
        // No size in the file: the window takes the picture's, as far as the screen allows.
        QCOMPARE(frame->frameGeometry().bottomRight(),
                 QGuiApplication::primaryScreen()->availableGeometry().bottomRight());
        QCOMPARE(app.GetSettings().GetPath(), iniPath);

        CImageDoc* document = GetDoc();
        QVERIFY(document != nullptr);
        _zi_camera_t* camera = document->GetCamera();
        QVERIFY(camera != nullptr);
        QCOMPARE(QString(camera->sensor->sensorName), QStringLiteral("ZI-S110"));
        QCOMPARE(document->GetTitle(), std::string(camera->productName) + " [ZI-S110]");
        // Once the session is set up the view's status is the title: the sensor first.
        QVERIFY(frame->windowTitle().startsWith(QStringLiteral("ZI-S110 ")));
        QVERIFY(answers->asked.empty());

        MessageRecorder watcher;
        const WindowHandle handle = app.GetMessageSink().registerReceiver(&watcher);
        // The view watches the sensor's dark-target register itself.
        const size_t viewWatchers = document->GetWatchList()->watchers().size();
        QVERIFY(AddRegisterWatcher(document->GetWatchList(), 0, camera, "GLOBAL_GAIN_REG",
                                   workspace.board().sensorRegister("GLOBAL_GAIN_REG"), handle, 9));
        auto gone = std::make_unique<MessageRecorder>();
        QVERIFY(AddRegisterWatcher(document->GetWatchList(), 0, camera, "GLOBAL_GAIN_REG", 0,
                                   app.GetMessageSink().registerReceiver(gone.get()), 10));
        gone.reset(); // its watcher leaves the list with it
        QCOMPARE(document->GetWatchList()->watchers().size(), viewWatchers + 1);

        QVERIFY(document->WriteRegisterByName("GLOBAL_GAIN_REG", 0x0044));
        QCOMPARE(workspace.board().sensorRegister("GLOBAL_GAIN_REG"), uint16_t{0x0044});
        QVERIFY(watcher.received.empty()); // posted, not sent
        QCoreApplication::sendPostedEvents();
        QCOMPARE(watcher.received.size(), size_t{1});
        QCOMPARE(watcher.received[0].message, WM_REGISTER_CHANGED);
        QCOMPARE(watcher.received[0].wParam, uintptr_t{9});
        QCOMPARE(watcher.received[0].lParam, intptr_t{0x0044});

        frame->move(120, 130);
        frame->resize(640, 480);
        QVERIFY(frame->close());
        QCOMPARE(document->GetCamera(), nullptr);
        // The settings reach the file on the settings writer's thread.
        QVERIFY(app.GetSettings().Flush());
        // What the file held stays in place (the active page is the frame's to rewrite); the
        // frame adds its own options (window size, the bars and dialogs) within the section.
        const std::string ini = readBytes(iniPath);
        QVERIFY(ini.starts_with("; kept as written\r\n[Vistrel]\r\nApplication Pos X=120\r\n"
                                "Application Pos Y=130\r\nActivePage for ZI-S110="));
        QVERIFY(ini.find("Application Width=640\r\nApplication Height=480\r\n") !=
                std::string::npos);
        QVERIFY(ini.ends_with("\r\n\r\n[WarningDlg]\r\nWarning[61222]=7\r\n"));
    }

    // The real warning dialog behind ShowWarning: a suppressible question answered No with the
    // box cleared is stored and answers No silently from then on; a message that always shows
    // offers no box.
    void warningDialogSuppressesAQuestionForGood() {
        shelltest::SimulatedWorkspace workspace("vistrel_warning");
        CIniSettings settings(workspace.folder() / "Vistrel.ini");
        QtShellPrompt prompt;
        bool boxOffered = true;
        bool dialogShown = false;
        // Answers the dialog the next call shows; a call that shows none leaves the answer
        // pending until the events are processed, when it finds no dialog.
        auto answer = [&](bool untick, const QString& button) {
            dialogShown = false;
            QTimer::singleShot(0, [&, untick, button] {
                QWidget* dialog = QApplication::activeModalWidget();
                if (dialog == nullptr)
                    return;
                dialogShown = true;
                auto* box = dialog->findChild<QCheckBox*>();
                boxOffered = box != nullptr && !box->isHidden();
                if (untick && box != nullptr)
                    box->setChecked(false);
                for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
                    if (b->text() == button)
                        b->click();
                }
            });
        };
        answer(true, QStringLiteral("No"));
        QVERIFY(!ShowWarning(settings, prompt, kWarningSuppressible, kMsgWriteReadOnly));
        QVERIFY(dialogShown);
        QVERIFY(boxOffered);
        QCOMPARE(settings.GetProfileIntByKey(kSectionWarningDlg, "Warning[61222]", -1), 7);

        answer(false, QStringLiteral("Yes"));
        QVERIFY(!ShowWarning(settings, prompt, kWarningSuppressible, kMsgWriteReadOnly));
        QCoreApplication::processEvents();
        QVERIFY(!dialogShown);

        // A message without a question is a notice: nothing modal, the notice window shows it
        // once the caller is done, and offers the box only for a message that may be suppressed.
        NoticeBoard& board = prompt.noticeBoard();
        auto closeNotice = [&](bool untick) {
            QVERIFY(board.window() != nullptr);
            if (untick)
                board.window()->findChild<QCheckBox*>()->setChecked(false);
            for (QPushButton* b : board.window()->findChildren<QPushButton*>())
                b->click();
            QVERIFY(board.window() == nullptr);
        };
        ShowWarningNoResult(settings, prompt, kWarningAlwaysShown, kMsgCameraNotFound);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(board.window() == nullptr);
        QCoreApplication::processEvents();
        QVERIFY(board.window() != nullptr && board.window()->isVisible());
        QVERIFY(!board.window()->isModal());
        QVERIFY(board.window()->findChild<QCheckBox*>()->isHidden());
        QCOMPARE(board.text(), QString::fromUtf8(MessageText(kMsgCameraNotFound).data()));
        closeNotice(false);
        QCOMPARE(settings.GetProfileIntByKey(kSectionWarningDlg, "Warning[61216]", -1), -1);

        ShowWarningNoResult(settings, prompt, kWarningSuppressible, kMsgRegisterReadError);
        QCoreApplication::processEvents();
        QVERIFY(!board.window()->findChild<QCheckBox*>()->isHidden());
        closeNotice(true);
        QCOMPARE(settings.GetProfileIntByKey(kSectionWarningDlg, "Warning[61221]", -1), 1);
        ShowWarningNoResult(settings, prompt, kWarningSuppressible, kMsgRegisterReadError);
        QCoreApplication::processEvents();
        QVERIFY(board.window() == nullptr);
    }

    // What one operation raises shares one window, which does not hold up the caller; the same
    // text again is counted; a window still open takes in the next notices; a text of 300 KB or
    // of hundreds of lines leaves the window on the screen with its OK button in reach.
    void noticesOfOneOperationShareOneBoundedWindow() {
        QWidget parent;
        parent.setGeometry(100, 100, 500, 400);
        parent.show();
        NoticeBoard board;
        board.setParentWindow(&parent);
        board.post(QStringLiteral("first"));
        board.post(QStringLiteral("second"));
        board.post(QStringLiteral("first"));
        QVERIFY(board.window() == nullptr); // not while the operation runs
        QCoreApplication::processEvents();
        QDialog* window = board.window();
        QVERIFY(window != nullptr && window->isVisible() && !window->isModal());
        QCOMPARE(board.text(), QStringLiteral("first (2 times)\n\nsecond"));
        QVERIFY(parent.frameGeometry().contains(window->frameGeometry().center()));

        board.post(QStringLiteral("third"));
        QCOMPARE(board.window(), window);
        QVERIFY(board.text().endsWith(QStringLiteral("\n\nthird")));

        QStringList lines;
        for (int i = 0; i < 500; ++i)
            lines << QStringLiteral("line %1").arg(i);
        board.post(QString(300000, QLatin1Char('x')));
        board.post(lines.join(QLatin1Char('\n')));
        QCoreApplication::processEvents();
        QCOMPARE(board.window(), window);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(screen.contains(window->frameGeometry()));
        QPushButton* ok = window->findChild<QPushButton*>();
        QVERIFY(ok != nullptr && ok->isVisible());
        QVERIFY(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
        int windows = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            windows += top->objectName() == QStringLiteral("noticeWindow") && top->isVisible();
        QCOMPARE(windows, 1);
        // A Return meant for another window (typed ahead, or the default button of the dialog
        // the user works in) does not close the notice unread; its button and Escape do.
        for (QWidget* target : {static_cast<QWidget*>(window), static_cast<QWidget*>(ok)}) {
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Enter);
            QCOMPARE(board.window(), window);
            QVERIFY(window->isVisible());
        }
        ok->click();
        QVERIFY(board.window() == nullptr);
        board.post(QStringLiteral("closed by Escape"));
        QCoreApplication::processEvents();
        QVERIFY(board.window() != nullptr);
        QTest::keyClick(board.window(), Qt::Key_Escape);
        QVERIFY(board.window() == nullptr);

        // A notice's title is the window's title, not part of its text; beside notices of
        // another title it heads its own text instead.
        board.post(QStringLiteral("Problem recording to AVI file"), {},
                   QStringLiteral("Record Stopped"));
        QCoreApplication::processEvents();
        QVERIFY(board.window() != nullptr);
        QCOMPARE(board.window()->windowTitle(), QStringLiteral("Record Stopped"));
        QCOMPARE(board.text(), QStringLiteral("Problem recording to AVI file"));
        board.post(QStringLiteral("Could Not Locate Directory or File Name: /x/y.avi"));
        QCOMPARE(board.window()->windowTitle(), QStringLiteral("Vistrel"));
        QCOMPARE(board.text(), QStringLiteral("Record Stopped\nProblem recording to AVI file\n\n"
                                              "Could Not Locate Directory or File Name: /x/y.avi"));
        board.window()->findChild<QPushButton*>()->click();
        QVERIFY(board.window() == nullptr);
    }

    // With no board at all, or a ZIUSB_SIM the board layer cannot read, the first thing said is
    // that no evaluation board was found (naming the bad entry), then the question about the
    // descriptions; answering No ends start-up with a word on why.
    void noBoardAndABadSimulatedSettingAreNamedFirst() {
        const std::string badSetting =
            std::string("0=KOTA2:") + ZI_SOURCE_DIR + "/sensor_data/ZI-S110.sdat;3=NOBOARD:x.sdat";
        struct Case {
            const char* name;
            bool simulatedSetting;
            const char* named; // said after "No evaluation board was found."
        } cases[] = {
            {"no board", false, ""},
            {"bad ZIUSB_SIM", true, "\nZIUSB_SIM: bad entry '3=NOBOARD:x.sdat'"},
        };
        for (const Case& c : cases) {
            shelltest::SimulatedWorkspace workspace("vistrel_no_board");
            if (c.simulatedSetting) {
                zi::usbdrv::setBackendOverride(nullptr);
                qputenv("ZIUSB_SIM", QByteArray::fromStdString(badSetting));
            } else {
                zi::usbdrv::setBackendOverride(std::make_shared<zi::sim::BoardSet>());
            }
            CImageApp app;
            auto prompt = std::make_unique<shelltest::ScriptedPrompt>();
            shelltest::ScriptedPrompt* answers = prompt.get();
            answers->answers[kMsgLocateSensorData] = kWarningNo;
            app.SetPrompt(std::move(prompt));
            const bool started = app.InitInstance({});
            qunsetenv("ZIUSB_SIM");
            QVERIFY2(!started, c.name);
            QCOMPARE(answers->asked, (std::vector<unsigned>{kMsgLocateSensorData, 0}));
            const std::string found = std::string("No evaluation board was found.") + c.named;
            QVERIFY2(answers->texts[0].starts_with(found), answers->texts[0].c_str());
            QVERIFY(answers->texts[0].ends_with(std::string(MessageText(kMsgLocateSensorData))));
            QVERIFY2(answers->texts[1].starts_with("Vistrel ends: no camera was opened.\n" + found),
                     answers->texts[1].c_str());
        }
    }

    // A description refused at start-up is said in the window, with its file and line, as the
    // reason no camera opened; the line the device library said for it is not said again, in
    // the window or on stderr.
    void aRefusedDescriptionIsToldInTheWindowWithItsFileAndLine() {
        shelltest::SimulatedWorkspace workspace("vistrel_refused_description");
        const std::filesystem::path folder = workspace.folder() / "sensor_data";
        std::filesystem::remove(folder); // the link to the good descriptions
        std::filesystem::create_directory(folder);
        const std::string whole =
            readBytes(std::filesystem::path(ZI_SOURCE_DIR) / "sensor_data/ZI-S110.sdat");
        // Cut inside the register section: no [END] follows.
        writeBytes(folder / "ZI-S110.sdat", whole.substr(0, whole.rfind("[END]") - 40));

        StderrCapture stderrText;
        {
            CImageApp app;
            auto prompt = std::make_unique<shelltest::ScriptedPrompt>();
            shelltest::ScriptedPrompt* answers = prompt.get();
            app.SetPrompt(std::move(prompt));
            QVERIFY(!app.InitInstance({}));
            QCOMPARE(answers->texts.size(), size_t{2});
            const std::string& said = answers->texts[0];
            QVERIFY2(said.starts_with("The sensor description sensor_data/ZI-S110.sdat: line "),
                     said.c_str());
            QVERIFY2(said.ends_with(": section [REGISTERS] has no [END] line before the end of the "
                                     "file (result 4)"),
                     said.c_str());
            QCOMPARE(answers->texts[1], std::string("Vistrel ends: no camera was opened."));
            QCoreApplication::processEvents();
            QCOMPARE(answers->texts.size(), size_t{2});
        }
        const std::string printed = stderrText.take();
        QVERIFY2(printed.find("zidlib sensor description") == std::string::npos, printed.c_str());
    }

    // What a library says on any thread outside an open reaches the window's notices, once;
    // after the program's end the channel is standard error again.
    void aLibraryLineFromAnotherThreadBecomesANotice() {
        shelltest::SimulatedWorkspace workspace("vistrel_library_line");
        StderrCapture stderrText;
        {
            CImageApp app;
            auto prompt = std::make_unique<shelltest::ScriptedPrompt>();
            shelltest::ScriptedPrompt* answers = prompt.get();
            app.SetPrompt(std::move(prompt));
            QVERIFY(app.InitInstance({}));
            QVERIFY(answers->texts.empty());
            std::thread([] {
                zi::report::say("zidlib", "ZIusb-0 (bus 1, port 2): the device is gone");
            }).join();
            // Bounded only so that a failure cannot hang.
            QTRY_COMPARE_WITH_TIMEOUT(answers->texts.size(), size_t{1}, 60000);
            QCOMPARE(answers->texts[0],
                     std::string("zidlib: ZIusb-0 (bus 1, port 2): the device is gone"));
        }
        zi::report::say("zidlib", "after the program");
        const std::string printed = stderrText.take();
        QVERIFY2(printed.find("the device is gone") == std::string::npos, printed.c_str());
        QVERIFY2(printed.find("zidlib: after the program\n") != std::string::npos,
                 printed.c_str());
    }

    void aCommandLineFileThatCannotBeOpenedEndsStartUp() {
        shelltest::SimulatedWorkspace workspace("vistrel_bad_file");
        CImageApp app;
        app.SetPrompt(std::make_unique<shelltest::ScriptedPrompt>());
        QVERIFY(!app.InitInstance({QStringLiteral("no_such_file.sdat")}));
        QVERIFY(app.GetMainFrame() == nullptr);
        QVERIFY(app.GetDocument()->GetCamera() == nullptr);
    }
};

QTEST_MAIN(VistrelStartupTest)
#include "vistrel_startup_test.moc"
