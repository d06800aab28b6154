// The base of every sensor-control page: a widget around the Qt-free SensorControlCore, with
// the page's title (its tree path), its lazily built controls, the activation and refresh
// virtuals, WM_REGISTER_CHANGED delivery and one non-modal notice for a burst of failures.
#pragma once

#include "pages/sensor_control_core.h"

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QMessageBox;

namespace zi::pages {

// Hands out the handle under which a page receives posted messages (the shell's message sink).
using ReceiverRegistrar = std::function<shell::WindowHandle(QObject*)>;
// Takes a notice of the page's (a text that needs no answer) to the program's notice window.
using NoticePoster = std::function<void(const QString& text)>;

class CSC_SensorControl : public QWidget {
    Q_OBJECT
public:
    explicit CSC_SensorControl(int templateId, QWidget* parent = nullptr);
    ~CSC_SensorControl() override;

    // Copies the context; false for none. Each page's own Init calls this first.
    bool Init(const shell::SensorControlContext* context);
    void SetTitle(const char* text) { title_ = QString::fromUtf8(text ? text : ""); }
    const QString& Title() const { return title_; }
    void SetIcon(const QIcon& icon) { icon_ = icon; }
    const QIcon& Icon() const { return icon_; }
    int TemplateId() const { return templateId_; }
    // Set before Init by whoever creates the page.
    void SetReceiverRegistrar(ReceiverRegistrar registrar) { registrar_ = std::move(registrar); }
    // Where the page's notices go; without one the page shows them in a box of its own.
    void SetNoticePoster(NoticePoster poster) { noticePoster_ = std::move(poster); }

    SensorControlCore& Core() { return core_; }
    // A colour-pipe parameter; 0 without a pipe.
    int PipeParam(int id) const;
    // Sets a colour-pipe parameter and gives the value the pipe announced (the value itself
    // without a pipe, when nothing is set).
    int SetPipeParam(int id, int value);
    static bool IsChecked(const QAbstractButton* button);

    // The page's controls are built on first activation, as a property page gets its window
    // when the sheet first shows it.
    bool HasWindow() const { return created_; }
    bool EnsureWindow();

    // Activation: false while the page has no window. Pages re-read their registers here.
    virtual bool OnSetActive();
    // Deactivation: false refuses it (the sheet keeps the page).
    virtual bool OnKillActive() { return true; }
    // The view calls it after pipeline-parameter changes that the page shows.
    virtual void OnRefresh() {}

    // The notice text shown for the last burst of failures (empty when none was shown).
    QString NoticeText() const;
    bool NoticeVisible() const;

protected:
    virtual bool OnInitDialog() { return true; }
    virtual void OnRegisterChanged(uint32_t id, uint16_t value) {
        (void)id;
        (void)value;
    }
    bool event(QEvent* event) override;
    // A notice that needs no answer, shown as the page's failure notices are.
    void PostNotice(const QString& text);
    // The page's handle for the watch list; 0 without a registrar.
    shell::WindowHandle PageWindow();

private:
    void scheduleNotice();
    void showNotice();
    // Once the handler that met a board that is skipped has returned: the page shows the sensor
    // again (as a click on its tree entry does), so no control keeps a change that was not made.
    void scheduleShowAgain();

    int templateId_;
    QString title_;
    QIcon icon_;
    SensorControlCore core_;
    ReceiverRegistrar registrar_;
    NoticePoster noticePoster_;
    bool created_ = false;
    bool noticeScheduled_ = false;
    bool showAgainScheduled_ = false;
    QPointer<QMessageBox> notice_;
    QString lastNoticeText_; // the last one handed to the poster
};

} // namespace zi::pages
