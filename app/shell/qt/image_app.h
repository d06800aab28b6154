// The application object of Vistrel: start-up, the settings store, the single document with
// its main frame and view. A QApplication must exist before it is built.
#pragma once

#include "shell/ini_settings.h"

#include <QStringList>

class QSocketNotifier;

#include <functional>
#include <memory>
#include <string>

namespace zi::shell {

class CameraLibrary;
class CImageDoc;
class CImageView;
class CMainFrame;
class CStartupWizard;
class LibraryReportRelay;
class QtMessageSink;
class QtShellPrompt;
class RegisterChangeHook;
class ShellPrompt;
class TerminationSignals;

class CImageApp {
public:
    CImageApp();
    ~CImageApp();
    CImageApp(const CImageApp&) = delete;
    CImageApp& operator=(const CImageApp&) = delete;

    // Replaces the dialogs by another prompt (before InitInstance); tests script the answers.
    void SetPrompt(std::unique_ptr<ShellPrompt> prompt);
    // Replaces how the startup wizard is run (before InitInstance); true when it was finished.
    void SetStartupWizardRunner(std::function<bool(CStartupWizard&)> runner) {
        wizardRunner_ = std::move(runner);
    }

    // Start-up; arguments without the program name. False when the command line could not be
    // processed (no camera could be opened); the program then ends.
    bool InitInstance(const QStringList& arguments);

    // From now on SIGINT, SIGTERM and SIGHUP (unless ignored at start) end the program as
    // File > Exit does (EndAsExit), once the event loop gets to them. False when they cannot be
    // caught (they then act as before).
    bool EndOnTerminationSignals();
    // What File > Exit does: the main window closes (recordings finished, settings kept), after
    // any modal window in front of it.
    void EndAsExit();
    // The program ends from under its event loop: exit() while the application object lives,
    // as Qt's X client does when the connection to the display breaks (a server that dies, a
    // desktop session that ends). The stream stops first (the display thread writes the
    // recording), then the recording's files are finished and the settings kept; nothing is
    // drawn or asked. Runs once, from the process's exit handlers.
    void FinishBeforeExit();

    const std::string& GetCurrentDirectory() const { return currentDirectory_; }
    CIniSettings& GetSettings() { return settings_; }
    QtMessageSink& GetMessageSink() { return *sink_; }
    CImageDoc* GetDocument() const { return document_.get(); }
    CMainFrame* GetMainFrame() const { return frame_.get(); }
    // The program's own prompt, whose notice board holds the window's notices.
    QtShellPrompt& GetQtPrompt() { return *qtPrompt_; }

private:
    // Start-up failed: why, to the user and on stderr, before the program ends.
    void explainEnd(ShellPrompt& prompt);

    std::string currentDirectory_;
    CIniSettings settings_;
    std::unique_ptr<QtMessageSink> sink_;
    std::unique_ptr<CameraLibrary> library_;
    std::unique_ptr<RegisterChangeHook> hook_;
    std::unique_ptr<QtShellPrompt> qtPrompt_;
    std::unique_ptr<ShellPrompt> prompt_; // a replacement, when set
    std::unique_ptr<CImageDoc> document_;
    std::unique_ptr<CMainFrame> frame_;
    // The libraries' lines to the document's notices, from before the first open until the
    // document goes.
    std::unique_ptr<LibraryReportRelay> libraryReports_;
    std::function<bool(CStartupWizard&)> wizardRunner_;
    std::unique_ptr<TerminationSignals> signals_;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
    bool finishedBeforeExit_ = false;
};

// The process's application object, document, main frame and view; null when absent.
CImageApp* GetApp();
CImageDoc* GetDoc();
CMainFrame* GetMainFrame();
CImageView* GetView();

} // namespace zi::shell
