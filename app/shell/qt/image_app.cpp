#include "image_app.h"

#include "bug_report_dlg.h"
#include "device_services.h"
#include "image_view.h"
#include "library_report_relay.h"
#include "main_frame.h"
#include "qt_message_sink.h"
#include "qt_shell_prompt.h"
#include "shell/capture_description.h"
#include "shell/image_doc.h"
#include "shell/system_report.h"
#include "shell/termination_signals.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zi::shell {
namespace {
CImageApp* theApp = nullptr;

// An exit handler of the process: exit() with the application object alive ends the program
// from under its event loop (Qt's X client on a broken display connection); after a normal end
// the object is gone and nothing happens here.
extern "C" void FinishAppBeforeExit() {
    if (theApp != nullptr)
        theApp->FinishBeforeExit();
}

// Qt's X client says that the connection to the display broke, then calls exit(1) on the
// window thread. Said on the window thread before the exit, while everything (Qt's own objects
// among them) still lives: the stream stops and the files are finished here. The exit handler
// above would run only after objects that the display thread still uses are gone.
QtMessageHandler previousMessageHandler = nullptr;
bool messageWatchInstalled = false;

void WatchMessagesForLostDisplay(QtMsgType type, const QMessageLogContext& context,
                                 const QString& message) {
    if (previousMessageHandler != nullptr)
        previousMessageHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke")) &&
        theApp != nullptr) {
        theApp->FinishBeforeExit();
    }
}

} // namespace

CImageApp::CImageApp()
    : sink_(std::make_unique<QtMessageSink>()), library_(std::make_unique<ZidlibCameraLibrary>()),
      hook_(std::make_unique<SensorControlHook>()), qtPrompt_(std::make_unique<QtShellPrompt>()) {
    theApp = this;
}

bool CImageApp::EndOnTerminationSignals() {
    if (signals_)
        return true;
    signals_ = TerminationSignals::Install();
    if (!signals_)
        return false;
    signalNotifier_ = std::make_unique<QSocketNotifier>(signals_->ReadFd(), QSocketNotifier::Read);
    QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, signalNotifier_.get(),
                     [this] {
                         const int signal = signals_->TakeSignal();
                         if (signal == 0)
                             return;
                         std::fprintf(stderr, "Vistrel: ending on signal %d\n", signal);
                         EndAsExit();
                     });
    return true;
}

void CImageApp::EndAsExit() {
    // A modal window runs a loop of its own: it goes first, or the program would wait for it.
    for (int windows = 0; windows < 32; ++windows) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->close())
            break;
    }
    // Once every loop of those windows has returned: the code that opened them may still use
    // what the closing takes away.
    if (frame_)
        QTimer::singleShot(0, frame_.get(), [frame = frame_.get()] { frame->close(); });
    else
        QCoreApplication::quit();
}

CImageApp::~CImageApp() {
    if (theApp == this && messageWatchInstalled) {
        qInstallMessageHandler(previousMessageHandler);
        previousMessageHandler = nullptr;
        messageWatchInstalled = false;
    }
    signalNotifier_.reset();
    signals_.reset();
    // What the libraries say while the camera closes goes to standard error: the window goes.
    libraryReports_.reset();
    // The camera closes while the view can still let go of it; then the frame, which refers to
    // the document, goes before the document.
    if (document_) {
        document_->CloseCamera();
        document_->SetHost(nullptr);
    }
    frame_.reset();
    document_.reset();
    // The program's end waits (bounded) for its settings to reach the file.
    settings_.Flush();
    SetSystemReportHook({});
    if (theApp == this)
        theApp = nullptr;
}

void CImageApp::SetPrompt(std::unique_ptr<ShellPrompt> prompt) {
    prompt_ = std::move(prompt);
}

bool CImageApp::InitInstance(const QStringList& arguments) {
    std::error_code error;
    currentDirectory_ = std::filesystem::current_path(error).string();
    settings_.SetPath(std::filesystem::path(currentDirectory_) / "Vistrel.ini");

    ShellPrompt& prompt = prompt_ ? *prompt_ : static_cast<ShellPrompt&>(*qtPrompt_);
    document_ = std::make_unique<CImageDoc>(
        CImageDoc::Services{*library_, *hook_, prompt, settings_, *sink_});
    frame_ = std::make_unique<CMainFrame>(*document_, settings_);
    qtPrompt_->setParentWindow(frame_.get());
    if (wizardRunner_)
        frame_->GetView()->runStartupWizard = wizardRunner_;
    document_->SetHost(frame_->GetView());
    libraryReports_ = std::make_unique<LibraryReportRelay>(
        sink_.get(), [document = document_.get()](const std::string& line) {
            document->Notify(line);
        });
    // A watcher whose window is destroyed leaves the list at once.
    sink_->setReceiverGoneHandler([this](WindowHandle window) {
        if (document_ && document_->GetWatchList())
            document_->GetWatchList()->removeWindow(window);
    });

    // Capture descriptions end with the system report. It is made on the display thread, so
    // what only this thread may ask (the screen) is taken now.
    SetSystemReportHook([sources = CurrentSystemInfo()](const SystemReportRequest& request) {
        CSystemReport report(request.camera, request.colorPipe, request.programFile);
        report.SetSources(sources);
        report.Build();
        return report.Text();
    });

    QString sensorDataFile;
    for (const QString& argument : arguments) {
        if (!argument.startsWith(QLatin1Char('-'))) {
            sensorDataFile = argument;
            break;
        }
    }
    const bool opened = sensorDataFile.isEmpty()
                            ? document_->OnNewDocument()
                            : document_->OnOpenDocument(sensorDataFile.toStdString());
    if (!opened) {
        document_->SetHost(nullptr);
        frame_.reset();
        explainEnd(prompt);
        return false;
    }
    if (!messageWatchInstalled) {
        previousMessageHandler = qInstallMessageHandler(WatchMessagesForLostDisplay);
        messageWatchInstalled = true;
    }
    // Any other exit() from under the event loop. Registered once per process.
    static const bool exitHandlerSet = std::atexit(FinishAppBeforeExit) == 0;
    if (!exitHandlerSet)
        std::fprintf(stderr, "Vistrel: no exit handler: a broken display connection would leave "
                             "a recording unfinished\n");
    frame_->show();
    frame_->OnAfterStart();
    return true;
}

void CImageApp::FinishBeforeExit() {
    if (finishedBeforeExit_)
        return;
    finishedBeforeExit_ = true;
    std::fprintf(stderr, "Vistrel: the program ends from under its window (was the connection to "
                         "the display lost?): the stream stops, the recording is finished and "
                         "the settings are kept\n");
    if (frame_)
        frame_->FinishBeforeExit();
    // exit() follows, which ends no store: what the settings writer still holds goes now.
    settings_.Flush();
}

void CImageApp::explainEnd(ShellPrompt& prompt) {
    // Whatever ended start-up (a refused question, a cancelled file choice, a board that could
    // not be opened), the program does not just vanish: it says why, with what it still had to
    // say, in one window.
    const std::string ends = "Vistrel ends: no camera was opened.";
    // The event loop will not run again: what the libraries said is told beside the end.
    libraryReports_->tellNow();
    const std::string& problem = document_->OpenProblem();
    std::fprintf(stderr, "%s%s%s\n", ends.c_str(), problem.empty() ? "" : "\n", problem.c_str());
    // A problem already on screen is not said twice in the same window.
    WarningRequest request;
    request.text = ends;
    if (!problem.empty() && !document_->OpenProblemTold())
        request.text += "\n" + problem;
    prompt.showNotice(request, {});
    prompt.flushNotices();
}

CImageApp* GetApp() {
    return theApp;
}

CImageDoc* GetDoc() {
    return theApp ? theApp->GetDocument() : nullptr;
}

CMainFrame* GetMainFrame() {
    return theApp ? theApp->GetMainFrame() : nullptr;
}

CImageView* GetView() {
    CMainFrame* frame = GetMainFrame();
    return frame ? frame->GetView() : nullptr;
}

} // namespace zi::shell
