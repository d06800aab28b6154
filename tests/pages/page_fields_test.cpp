// The sensor-control dialog at its natural size on simulated boards, as an engineer meets it:
// every typed number follows one rule (refused text writes nothing, a number beyond the field is
// written once as the nearest end, the field then shows what is stored), the zoom and pan fields
// show a sensor's four digits and the diagram keeps the array's shape, and a tree label cut to
// the tree's 160 pixels carries its whole text as a tooltip.
#include "page_sim_session.h"

#include "black_level_page.h"
#include "context_control_page.h"
#include "defect_page.h"
#include "exposure_page.h"
#include "noise_measure_page.h"
#include "noise_page.h"
#include "tree_prop_sheet.h"
#include "value_entry_dlg.h"
#include "white_balance_page.h"
#include "zoom_pan_page.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"
#include "pages/black_level_logic.h"
#include "pages/exposure_math.h"
#include "pages/noise_pages_values.h"

#include "testsupport/qt_field_room.h"
#include "testsupport/qt_number_convention.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtMath>
#include <QtTest>

#include <functional>
#include <optional>

using namespace zi::pages;
using zi::pages::test::PageSimSession;
using zi::pages::test::ShowDialogPage;
namespace param = imaging::param;

namespace {

// The pages that ask for a value in the value-entry dialog get this answer instead.
bool answerWith(CSC_SensorControl* page, const QString& text) {
    const ValueEntryRunner answer = [text](QLineEdit*, const QString&) {
        return std::optional<QString>(text);
    };
    if (auto* p = dynamic_cast<CSC_SOC_ZoomPan*>(page))
        p->SetValueEntryRunner(answer);
    else if (auto* p = dynamic_cast<CSC_S108SOC_ContextControl*>(page))
        p->SetValueEntryRunner(answer);
    else if (auto* p = dynamic_cast<CSC_WhiteBalance*>(page))
        p->SetValueEntryRunner(answer);
    else if (auto* p = dynamic_cast<CSC_NoisePage*>(page))
        p->SetValueEntryRunner(answer);
    else
        return false;
    return true;
}

// The pages' own modal messages are recorded instead of shown.
void quiet(CSC_SensorControl* page, QStringList& messages) {
    if (auto* p = dynamic_cast<CSC_DefectPage*>(page))
        p->SetMessageBoxRunner(
            [&messages](QWidget*, const MessageBoxRequest& request) { messages << request.text; });
    else if (auto* p = dynamic_cast<CSC_NoiseMeasure*>(page))
        p->SetMessageBoxRunner(
            [&messages](QWidget*, const MessageBoxRequest& request) { messages << request.text; });
    else if (auto* p = dynamic_cast<CSC_BlackLevel*>(page))
        p->SetMessageRunner([&messages](const QString& text) { messages << text; });
}

enum class Takes { OnEachChange, ThroughEntryDialog };

// One typed field of one page: where it is, how the page takes it, and what is stored for it.
struct Field {
    const char* name;
    const char* sdat;
    const char* board;
    const char* row;
    const char* edit; // object name
    Takes takes;
    // Puts the page where the field is live (manual mode, say); may be empty.
    std::function<void(CSC_SensorControl&)> prepare;
    // What is stored for the field, as the field shows it.
    std::function<QString(PageSimSession&)> stored;
    const char* reg; // the register written, or null for a pipe parameter
    // What a negative and a huge number store (the field's ends).
    QString negative;
    QString huge;
};

QString pipeParam(PageSimSession& s, int id) {
    return QString::number(s.pipe.GetParam(id));
}

// The edit's text replaced by `text` in one go, as a paste does, then Enter.
void enter(CSC_SensorControl& page, QLineEdit* edit, Takes takes, const QString& text) {
    edit->setFocus();
    if (takes == Takes::ThroughEntryDialog) {
        QVERIFY(answerWith(&page, text));
        QTest::keyClick(edit, Qt::Key_1); // the first key opens the dialog
        return;
    }
    edit->selectAll();
    edit->insert(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

} // namespace

class PageFieldsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testsupport::AdoptProgramNumberConvention(); }
    void typedFieldsWriteNothingOrTheirEndAndShowWhatIsStored();
    void zoomPanShowsFourDigitsAndTheSensorsShape();
    void cutTreeLabelsCarryTheirWholeText();
    void noiseResultsAreReadableAtNaturalSize();
    void typedEntriesStoreWhatTheySay();
    void entryBoxValuesStoreWhatTheySay();
};

void PageFieldsTest::typedFieldsWriteNothingOrTheirEndAndShowWhatIsStored() {
    const auto manual = [](CSC_SensorControl& page) {
        auto& black = dynamic_cast<CSC_BlackLevel&>(page);
        black.manualBox()->click();
        QCoreApplication::processEvents();
    };
    const auto offsetR = [](PageSimSession& s) {
        return QString::number(DecodeBlackOffset(s.boardValue("CAL_R")));
    };
    const Field fields[] = {
        {"black level offset", "ZI-S108.sdat", "KOTA2", "14", "offsetEditR", Takes::OnEachChange,
         manual, offsetR, "CAL_R", QString::number(kMinBlackOffset),
         QString::number(kMaxBlackOffset)},
        {"black level frames", "ZI-S108.sdat", "KOTA2", "14", "frames4238", Takes::OnEachChange,
         // The pipe keeps the count one above what the page stores.
         manual,
         [](PageSimSession& s) {
             return QString::number(s.pipe.GetParam(param::BlackLevelFrames) - 1);
         },
         nullptr,
         "0", QString::number(kMaxBlackFrames)},
        {"true black level", "ZI-S110.sdat", "KOTA2", "4", "trueBlackLevel1103",
         Takes::OnEachChange, {},
         [](PageSimSession& s) { return pipeParam(s, param::TrueBlackLevel); }, nullptr, "0",
         QString::number(kTrueBlackMax)},
        {"maximum defects", "ZI-S110.sdat", "KOTA2", "13", "maxDefects3128", Takes::OnEachChange,
         {}, [](PageSimSession& s) { return pipeParam(s, param::DefectMax); }, nullptr, "0",
         QString::number(kMaxDefectsLimit)},
        {"noise frames", "ZI-S110.sdat", "KOTA2", "25", "frames3347", Takes::OnEachChange, {},
         [](PageSimSession& s) { return pipeParam(s, param::NoiseFrames); }, nullptr,
         QString::number(kNoiseFramesMin), QString::number(kNoiseFramesMax)},
        {"custom white balance", "ZI-S110.sdat", "KOTA2", "6", "custom4200",
         Takes::ThroughEntryDialog,
         [](CSC_SensorControl& page) {
             // The custom matrix is typed in "Custom" mode with colour correction on.
             auto* colourCorrection = page.findChild<QCheckBox*>("colorCorrection3129");
             if (!colourCorrection->isChecked())
                 colourCorrection->click();
             page.findChild<QRadioButton*>("mode4104")->click();
         },
         [](PageSimSession& s) {
             return QString::number(s.pipe.GetParam(param::WbCustomFirst) / 100.0, 'f', 2);
         },
         nullptr, "-10.00", "10.00"},
        {"horizontal blanking", "ZI-S108SOC.sdat", "Tundra", "19", "horzBlankA",
         Takes::ThroughEntryDialog, {},
         [](PageSimSession& s) { return QString::number(s.boardValue("HORZ_BLANK_A")); },
         "HORZ_BLANK_A", "0", QString()},
        {"zoom width", "ZI-S108SOC.sdat", "Tundra", "21", "zoomWidth3131",
         Takes::ThroughEntryDialog, {},
         [](PageSimSession& s) { return QString::number(s.boardValue("HORIZ_ZOOM_RESIZE_A")); },
         "HORIZ_ZOOM_RESIZE_A", QString(), "1280"},
    };
    for (const Field& field : fields) {
        struct Typed {
            const char* text;
            bool refused;
        };
        for (const Typed typed : {Typed{"abc", true}, Typed{"-99999", false},
                                  Typed{"99999999", false}}) {
            const QString label = QString("%1, \"%2\"").arg(field.name, typed.text);
            PageSimSession session(field.sdat, {}, field.board);
            CSensorCtrlDlg dialog;
            CSC_SensorControl* page = ShowDialogPage(dialog, session, field.row);
            QVERIFY2(page, qPrintable(label));
            QStringList messages;
            quiet(page, messages);
            if (field.prepare)
                field.prepare(*page);
            // The watchers' posts of what the preparation wrote, before the typing starts.
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            auto* edit = page->findChild<QLineEdit*>(field.edit);
            QVERIFY2(edit && edit->isEnabled(), qPrintable(label));
            const QString before = field.stored(session);
            session.writesTo.clear();
            enter(*page, edit, field.takes, typed.text);
            QCoreApplication::processEvents();
            const QString after = field.stored(session);
            const auto written = field.reg ? session.writesTo.find(field.reg)
                                           : session.writesTo.end();
            const int writes = written != session.writesTo.end() ? written->second : 0;
            if (typed.refused) {
                QString written;
                for (const auto& [reg, count] : session.writesTo)
                    written += QString(" %1 x%2").arg(QString::fromStdString(reg)).arg(count);
                QVERIFY2(session.writesTo.empty(), qPrintable(label + ": written" + written));
                QCOMPARE(after, before);
            } else {
                const QString end = typed.text[0] == '-' ? field.negative : field.huge;
                // An empty end: the page's own window rules decide (checked by their tests);
                // what counts here is one write at most and a field that shows it.
                if (!end.isEmpty())
                    QVERIFY2(after == end, qPrintable(label + ": stored " + after));
                QVERIFY2(writes <= 1, qPrintable(label + QString(": %1 writes").arg(writes)));
            }
            QVERIFY2(edit->text() == after,
                     qPrintable(label + ": the field shows \"" + edit->text() + "\", stored " +
                                after));
        }
    }
}

void PageFieldsTest::zoomPanShowsFourDigitsAndTheSensorsShape() {
    PageSimSession session("ZI-S108SOC.sdat", {}, "Tundra");
    CSensorCtrlDlg dialog;
    auto* page = ShowDialogPage<CSC_SOC_ZoomPan>(dialog, session, "21");
    QVERIFY(page);
    QCOMPARE(page->zoomWidthEdit()->text(), QString("1280"));
    QCOMPARE(page->zoomHeightEdit()->text(), QString("1024"));
    for (QLineEdit* edit : page->findChildren<QLineEdit*>())
        QVERIFY2(testsupport::ShowsWholeText(edit),
                 qPrintable(QString("%1: %2 px for \"%3\"")
                                .arg(edit->objectName())
                                .arg(testsupport::TextRoom(edit))
                                .arg(edit->text())));
    // Inside its margins the diagram has the array's 5:4 shape, within a pixel.
    const ZoomPanDiagram* diagram = page->diagram();
    const int margin = 2 * kDiagramMargin;
    const double inner = double(diagram->width() - margin) / (diagram->height() - margin);
    QVERIFY2(diagram->width() > margin && diagram->height() > margin, "no room for the diagram");
    QVERIFY2(std::abs(inner - 1280.0 / 1024.0) < 2.0 / (diagram->height() - margin),
             qPrintable(QString("%1 x %2").arg(diagram->width()).arg(diagram->height())));
}

void PageFieldsTest::cutTreeLabelsCarryTheirWholeText() {
    PageSimSession session("ZI-S108SOC.sdat", {}, "Tundra");
    CSensorCtrlDlg dialog;
    QVERIFY(ShowDialogPage(dialog, session, "19"));
    QTreeWidget* tree = dialog.Sheet()->Tree();
    QCOMPARE(tree->width(), 160);
    int cut = 0;
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
        QTreeWidgetItem* item = *it;
        const QRect shown = tree->visualItemRect(item);
        // The room the label has beside its icon, against the room its text needs.
        const int textRoom = tree->viewport()->width() - shown.left() - tree->iconSize().width();
        const bool fits = tree->fontMetrics().horizontalAdvance(item->text(0)) <= textRoom;
        if (!fits) {
            ++cut;
            QCOMPARE(item->toolTip(0), item->text(0));
        }
    }
    // The on-chip white-balance pages' long names are cut at 160 pixels.
    QVERIFY2(cut >= 3, qPrintable(QString("%1 cut labels").arg(cut)));
}

namespace {

// What a page says while a value is typed: its notices, its own messages and its note line.
void listen(CSC_SensorControl* page, QStringList& said) {
    page->SetNoticePoster([&said](const QString& text) { said << text; });
    quiet(page, said);
}

// Keys typed one by one after the field's whole text is selected; "\b" is Backspace, and ""
// empties the field.
void typeKeys(QLineEdit* edit, const char* keys) {
    edit->setFocus();
    edit->selectAll();
    if (*keys == 0)
        QTest::keyClick(edit, Qt::Key_Backspace);
    for (const char* key = keys; *key != 0; ++key) {
        if (*key == '\b')
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, QString(QChar(*key)));
    }
}

enum class Ending { Enter, Leave };

// The user is done with the field: Enter, or the focus goes elsewhere.
void finish(QLineEdit* edit, QWidget* elsewhere, Ending ending) {
    if (ending == Ending::Enter)
        QTest::keyClick(edit, Qt::Key_Return);
    else
        elsewhere->setFocus();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(); // a notice is posted after the burst
}

// The same typed into the real value-entry box: the first key, in the page's field, opens the
// box; the others and Enter go to the box.
void typeIntoEntryBox(QLineEdit* source, const char* keys) {
    const QString rest = *keys == 0 ? QString() : QString::fromLatin1(keys + 1);
    QTimer::singleShot(0, source, [rest] {
        auto* box = qobject_cast<CValueEntryDlg*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        for (QChar key : rest) {
            if (key == '\b')
                QTest::keyClick(box->Edit(), Qt::Key_Backspace);
            else
                QTest::keyClicks(box->Edit(), QString(key));
        }
        QTest::keyClick(box->Edit(), Qt::Key_Return);
    });
    // Should Enter not close it, the box goes so that the case fails instead of waiting.
    QTimer::singleShot(5000, source, [] {
        if (auto* box = qobject_cast<CValueEntryDlg*>(QApplication::activeModalWidget()))
            box->reject();
    });
    source->setFocus();
    source->selectAll();
    if (*keys == 0)
        QTest::keyClick(source, Qt::Key_Backspace);
    else
        QTest::keyClicks(source, QString(QChar(*keys)));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

QString offsetOf(PageSimSession& s, const char* reg) {
    return QString::number(DecodeBlackOffset(s.boardValue(reg)));
}

} // namespace

// Every typed field, typed key by key as a user does, ended with Enter or by leaving the field:
// what the field stores is what it says. A refused entry ("1,5", "5,0", "7x", an emptied field)
// stores nothing, not even the number its first keys made ("7" of "7x", the low end for the "1"
// of "1,5"), and the field shows the stored value again; where the page explains refusals it
// says so once. An accepted entry is stored and draws no complaint.
void PageFieldsTest::typedEntriesStoreWhatTheySay() {
    const auto manual = [](CSC_SensorControl& page) {
        dynamic_cast<CSC_BlackLevel&>(page).manualBox()->click();
        QCoreApplication::processEvents();
    };
    // Linked offsets from four different values: an entry in one writes all four.
    const auto manualLinkedFromDifferentOffsets = [](CSC_SensorControl& page) {
        auto& black = dynamic_cast<CSC_BlackLevel&>(page);
        black.manualBox()->click();
        QCoreApplication::processEvents();
        const std::pair<BlackChannel, const char*> offsets[] = {
            {BlackChannel::G1, "3"}, {BlackChannel::G2, "4"}, {BlackChannel::B, "6"}};
        for (const auto& [channel, text] : offsets) {
            typeKeys(black.offsetEdit(channel), text);
            QTest::keyClick(black.offsetEdit(channel), Qt::Key_Return);
        }
        black.linkBox()->click();
        QCoreApplication::processEvents();
    };
    const auto offset = [](const char* reg) {
        return [reg](PageSimSession& s) { return offsetOf(s, reg); };
    };
    const auto allOffsets = [](PageSimSession& s) {
        return offsetOf(s, "CAL_G1") + " " + offsetOf(s, "CAL_G2") + " " + offsetOf(s, "CAL_R") +
               " " + offsetOf(s, "CAL_B");
    };
    struct EachChangeField {
        const char* name;
        const char* sdat;
        const char* row;
        const char* edit;
        std::function<void(CSC_SensorControl&)> prepare;
        std::function<QString(PageSimSession&)> stored;
        // What else an entry in the field writes (the other channels), or empty.
        std::function<QString(PageSimSession&)> alsoHeld;
        bool saysRefusal; // the page explains a refused entry
    };
    const EachChangeField fields[] = {
        {.name = "black level offset G1",
         .sdat = "ZI-S108.sdat",
         .row = "14",
         .edit = "offsetEditG1",
         .prepare = manual,
         .stored = offset("CAL_G1"),
         .alsoHeld = allOffsets,
         .saysRefusal = false},
        {.name = "black level offset G2",
         .sdat = "ZI-S108.sdat",
         .row = "14",
         .edit = "offsetEditG2",
         .prepare = manual,
         .stored = offset("CAL_G2"),
         .alsoHeld = allOffsets,
         .saysRefusal = false},
        {.name = "black level offset R",
         .sdat = "ZI-S108.sdat",
         .row = "14",
         .edit = "offsetEditR",
         .prepare = manual,
         .stored = offset("CAL_R"),
         .alsoHeld = allOffsets,
         .saysRefusal = false},
        {.name = "black level offset B",
         .sdat = "ZI-S108.sdat",
         .row = "14",
         .edit = "offsetEditB",
         .prepare = manual,
         .stored = offset("CAL_B"),
         .alsoHeld = allOffsets,
         .saysRefusal = false},
        {.name = "black level offset R, linked",
         .sdat = "ZI-S108.sdat",
         .row = "14",
         .edit = "offsetEditR",
         .prepare = manualLinkedFromDifferentOffsets,
         .stored = offset("CAL_R"),
         .alsoHeld = allOffsets,
         .saysRefusal = false},
        {.name = "black level frames",
         .sdat = "ZI-S108.sdat",
         .row = "14",
         .edit = "frames4238",
         .prepare = manual,
         // The pipe keeps the count one above what the page stores.
         .stored =
             [](PageSimSession& s) {
                 return QString::number(s.pipe.GetParam(param::BlackLevelFrames) - 1);
             },
         .alsoHeld = {},
         .saysRefusal = false},
        {.name = "true black level",
         .sdat = "ZI-S110.sdat",
         .row = "4",
         .edit = "trueBlackLevel1103",
         .prepare = {},
         .stored = [](PageSimSession& s) { return pipeParam(s, param::TrueBlackLevel); },
         .alsoHeld = {},
         .saysRefusal = false},
        {.name = "maximum defects",
         .sdat = "ZI-S110.sdat",
         .row = "13",
         .edit = "maxDefects3128",
         .prepare = {},
         .stored = [](PageSimSession& s) { return pipeParam(s, param::DefectMax); },
         .alsoHeld = {},
         .saysRefusal = false},
        {.name = "noise frames",
         .sdat = "ZI-S110.sdat",
         .row = "25",
         .edit = "frames3347",
         .prepare = {},
         .stored = [](PageSimSession& s) { return pipeParam(s, param::NoiseFrames); },
         .alsoHeld = {},
         .saysRefusal = true},
    };
    struct Keys {
        const char* typed;
        std::optional<int> takes; // what the entry stores; nullopt: refused
    };
    // The refused entries come first, while the linked offsets still differ.
    const Keys cases[] = {
        {"1,5", std::nullopt},
        {"5,0", std::nullopt},
        {"7x", std::nullopt},
        {"", std::nullopt},
        {"25", 25},
        {"7x\b", 7},
    };
    for (const EachChangeField& field : fields) {
        PageSimSession session(field.sdat, {}, "KOTA2");
        CSensorCtrlDlg dialog;
        CSC_SensorControl* page = ShowDialogPage(dialog, session, field.row);
        QVERIFY2(page, field.name);
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QStringList said;
        listen(page, said);
        if (field.prepare)
            field.prepare(*page);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        auto* edit = page->findChild<QLineEdit*>(field.edit);
        QVERIFY2(edit && edit->isEnabled(), field.name);
        QVERIFY2(said.isEmpty(), qPrintable(QString(field.name) + ": " + said.join('|')));
        for (const Ending ending : {Ending::Enter, Ending::Leave}) {
            for (const Keys& keys : cases) {
                const QString label =
                    QString("%1, \"%2\", %3")
                        .arg(field.name, QString(keys.typed).replace('\b', "<Backspace>"),
                             ending == Ending::Enter ? "Enter" : "leaving the field");
                const QString before = field.stored(session);
                const QString beforeAlso = field.alsoHeld ? field.alsoHeld(session) : QString();
                said.clear();
                typeKeys(edit, keys.typed);
                QCoreApplication::processEvents();
                const QString whileTyping = field.stored(session);
                finish(edit, dialog.Sheet()->Tree(), ending);
                const QString after = field.stored(session);
                const QString wanted = keys.takes ? QString::number(*keys.takes) : before;
                QVERIFY2(whileTyping == wanted,
                         qPrintable(label + ": " + whileTyping + " stored before the end, not " +
                                    wanted));
                QVERIFY2(after == wanted,
                         qPrintable(label + ": " + after + " stored, not " + wanted));
                QVERIFY2(edit->text() == after, qPrintable(label + ": the field shows \"" +
                                                           edit->text() + "\", stored " + after));
                if (!keys.takes && field.alsoHeld)
                    QVERIFY2(field.alsoHeld(session) == beforeAlso,
                             qPrintable(label + ": the offsets went from " + beforeAlso + " to " +
                                        field.alsoHeld(session)));
                if (keys.takes || !field.saysRefusal) {
                    QVERIFY2(said.isEmpty(), qPrintable(label + ": said " + said.join('|')));
                } else {
                    QVERIFY2(said.size() == 1 && said[0].contains("nothing was stored"),
                             qPrintable(label + ": said " + said.join('|')));
                }
            }
        }
    }
}

// The fields that take their value from the value-entry box, typed key by key into the real box
// and ended with Enter: a refused entry writes nothing, the field shows the stored value and the
// page says that nothing was written, once; an accepted one is written and draws no complaint.
void PageFieldsTest::entryBoxValuesStoreWhatTheySay() {
    struct EntryBoxField {
        const char* name;
        const char* sdat;
        const char* board;
        const char* row;
        const char* edit;
        std::function<void(CSC_SensorControl&)> prepare;
        std::function<QString(PageSimSession&)> stored; // as the field shows it
        const char* valid;
        // The page's note line, where it explains there rather than in a notice.
        std::function<QString(CSC_SensorControl&)> note;
    };
    const EntryBoxField fields[] = {
        {.name = "custom white balance",
         .sdat = "ZI-S110.sdat",
         .board = "KOTA2",
         .row = "6",
         .edit = "custom4200",
         .prepare =
             [](CSC_SensorControl& page) {
                 auto* colourCorrection = page.findChild<QCheckBox*>("colorCorrection3129");
                 if (!colourCorrection->isChecked())
                     colourCorrection->click();
                 page.findChild<QRadioButton*>("mode4104")->click();
             },
         .stored =
             [](PageSimSession& s) {
                 return QString::number(s.pipe.GetParam(param::WbCustomFirst) / 100.0, 'f', 2);
             },
         .valid = "0.75",
         .note = {}},
        {.name = "horizontal blanking",
         .sdat = "ZI-S108SOC.sdat",
         .board = "Tundra",
         .row = "19",
         .edit = "horzBlankA",
         .prepare = {},
         .stored = [](PageSimSession& s) { return QString::number(s.boardValue("HORZ_BLANK_A")); },
         .valid = "300",
         .note =
             [](CSC_SensorControl& page) {
                 return dynamic_cast<CSC_S108SOC_ContextControl&>(page).blankNote()->text();
             }},
        {.name = "zoom width",
         .sdat = "ZI-S108SOC.sdat",
         .board = "Tundra",
         .row = "21",
         .edit = "zoomWidth3131",
         .prepare = {},
         .stored =
             [](PageSimSession& s) { return QString::number(s.boardValue("HORIZ_ZOOM_RESIZE_A")); },
         .valid = "1000",
         .note = {}},
    };
    for (const EntryBoxField& field : fields) {
        PageSimSession session(field.sdat, {}, field.board);
        CSensorCtrlDlg dialog;
        CSC_SensorControl* page = ShowDialogPage(dialog, session, field.row);
        QVERIFY2(page, field.name);
        QStringList said;
        listen(page, said);
        if (field.prepare)
            field.prepare(*page);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        auto* edit = page->findChild<QLineEdit*>(field.edit);
        QVERIFY2(edit && edit->isEnabled(), field.name);
        for (const char* typed : {"1,5", "5,0", "7x", "", field.valid}) {
            const bool accepted = typed == field.valid;
            const QString label = QString("%1, \"%2\"").arg(field.name, typed);
            const QString before = field.stored(session);
            said.clear();
            typeIntoEntryBox(edit, typed);
            if (field.note && !field.note(*page).isEmpty())
                said << field.note(*page);
            const QString after = field.stored(session);
            const QString wanted = accepted ? QString(typed) : before;
            QVERIFY2(after == wanted, qPrintable(label + ": " + after + " stored, not " + wanted));
            QVERIFY2(edit->text() == after,
                     qPrintable(label + ": the field shows \"" + edit->text() + "\", stored " +
                                after));
            if (accepted)
                QVERIFY2(said.isEmpty(), qPrintable(label + ": said " + said.join('|')));
            else
                QVERIFY2(said.size() == 1 && said[0].contains("nothing"),
                         qPrintable(label + ": said " + said.join('|')));
        }
    }
}

// The noise page's results box shows a whole Bayer report (the range line, the header and four
// channels), its range line whole across the box (the widest range a sample gives), and the line
// under it the longest scale note whole, at the dialog's natural size and down to its smallest
// (where the box used to keep one line and cut the note, and cut the range line after "Signal
// Full").
void PageFieldsTest::noiseResultsAreReadableAtNaturalSize() {
    PageSimSession session("ZI-S110.sdat", {}, "KOTA2");
    CSensorCtrlDlg dialog;
    auto* page = ShowDialogPage<CSC_NoiseMeasure>(dialog, session, "25");
    QVERIFY(page);
    auto* note = page->findChild<QLabel*>("reportScale");
    QVERIFY(note);
    note->setText(QString::fromStdString(NoiseScaleNote(NoiseNoteFigures::SensorCodes, 4095, true)));
    const QString rangeLine = QString::fromLatin1(CColorPipe::kNoiseReportHeading) +
                              QString::number(CColorPipe::kWidestNoiseFullRange);
    page->resultsBox()->setPlainText(rangeLine +
                                     "\nChannel\tSignal\tRMS Dyn\tAvg Dyn\tFPN\tCol FPN\tRow FPN\n"
                                     "Gr\t1\nR\t2\nB\t3\nGb\t4");
    // The dialog's natural size depends on the fonts and the other pages; its smallest holds for
    // all of them: the page keeps the results readable even there.
    for (const bool smallest : {false, true}) {
        const QString size = smallest ? "smallest size" : "natural size";
        if (smallest)
            dialog.resize(dialog.minimumSizeHint());
        QCoreApplication::processEvents();
        const QPlainTextEdit* results = page->resultsBox();
        const int lineHeight = results->fontMetrics().lineSpacing();
        QVERIFY2(results->viewport()->height() >= 6 * lineHeight,
                 qPrintable(QString("%1: the results box shows %2 px, 6 lines need %3 px")
                                .arg(size)
                                .arg(results->viewport()->height())
                                .arg(6 * lineHeight)));
        // The range line as the box lays it out, within its margins.
        const int rangeWidth = qCeil(QFontMetricsF(results->font()).horizontalAdvance(rangeLine) +
                                     2 * results->document()->documentMargin());
        QVERIFY2(rangeWidth <= results->viewport()->width(),
                 qPrintable(QString("%1: the range line needs %2 px, the box shows %3 px")
                                .arg(size)
                                .arg(rangeWidth)
                                .arg(results->viewport()->width())));
        QVERIFY2(note->height() >= note->heightForWidth(note->width()),
                 qPrintable(QString("%1: the note has %2 px, its text needs %3 px")
                                .arg(size)
                                .arg(note->height())
                                .arg(note->heightForWidth(note->width()))));
        // Inside the page: nothing of it cut at the page's bottom edge, nor laid over the box.
        const QRect noteOnPage(note->mapTo(page, QPoint(0, 0)), note->size());
        const QRect boxOnPage(results->mapTo(page, QPoint(0, 0)), results->size());
        QVERIFY2(page->rect().contains(noteOnPage) && !noteOnPage.intersects(boxOnPage),
                 qPrintable(QString("%1: note at %2,%3 %4x%5, box to %6 on a page of %7x%8")
                                .arg(size)
                                .arg(noteOnPage.x())
                                .arg(noteOnPage.y())
                                .arg(noteOnPage.width())
                                .arg(noteOnPage.height())
                                .arg(boxOnPage.bottom())
                                .arg(page->width())
                                .arg(page->height())));
    }
}

QTEST_MAIN(PageFieldsTest)
#include "page_fields_test.moc"
