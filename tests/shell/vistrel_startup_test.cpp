// Vistrel started in-process on the offscreen platform against a simulated board: start-up
// opens the board from sensor_data, a register written through the document reaches the
// simulated sensor and a watching window, and closing writes Vistrel.ini without disturbing
// what else the file holds.
#include "image_app.h"
#include "main_frame.h"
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
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <fstream>
#include <sstream>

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
        QCOMPARE(frame->size(), QSize(700, 500)); // table defaults where the file has none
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

        answer(true, QStringLiteral("OK"));
        ShowWarningNoResult(settings, prompt, kWarningAlwaysShown, kMsgCameraNotFound);
        QVERIFY(dialogShown);
        QVERIFY(!boxOffered);
        QCOMPARE(settings.GetProfileIntByKey(kSectionWarningDlg, "Warning[61216]", -1), -1);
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
