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
#include "white_balance_page.h"
#include "zoom_pan_page.h"

#include "imaging/pipe_params.h"
#include "pages/black_level_logic.h"
#include "pages/exposure_math.h"
#include "pages/noise_pages_values.h"

#include "testsupport/qt_field_room.h"
#include "testsupport/qt_number_convention.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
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
    void keysTypedOneByOneStoreOnlyWhatWasTyped();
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

// Fields that store as the user types, typed key by key: a refused key stores nothing and does
// not join the keys around it into a number nobody typed ("5,0" never stores 50, "1,5" never 15
// or 25), an emptied field stores nothing, and when the user is done the field shows what is
// stored.
void PageFieldsTest::keysTypedOneByOneStoreOnlyWhatWasTyped() {
    const auto manual = [](CSC_SensorControl& page) {
        dynamic_cast<CSC_BlackLevel&>(page).manualBox()->click();
        QCoreApplication::processEvents();
    };
    const auto offset = [](const char* reg) {
        return [reg](PageSimSession& s) {
            return QString::number(DecodeBlackOffset(s.boardValue(reg)));
        };
    };
    struct EachChangeField {
        const char* name;
        const char* sdat;
        const char* row;
        const char* edit;
        std::function<void(CSC_SensorControl&)> prepare;
        std::function<QString(PageSimSession&)> stored;
        const char* reg; // the register written, or null for a pipe parameter
        int minimum;     // the field's low end (what "1" stores when it is above 1)
    };
    const EachChangeField fields[] = {
        {"black level offset G1", "ZI-S108.sdat", "14", "offsetEditG1", manual, offset("CAL_G1"),
         "CAL_G1", kMinBlackOffset},
        {"black level offset G2", "ZI-S108.sdat", "14", "offsetEditG2", manual, offset("CAL_G2"),
         "CAL_G2", kMinBlackOffset},
        {"black level offset R", "ZI-S108.sdat", "14", "offsetEditR", manual, offset("CAL_R"),
         "CAL_R", kMinBlackOffset},
        {"black level offset B", "ZI-S108.sdat", "14", "offsetEditB", manual, offset("CAL_B"),
         "CAL_B", kMinBlackOffset},
        {"black level frames", "ZI-S108.sdat", "14", "frames4238", manual,
         [](PageSimSession& s) {
             return QString::number(s.pipe.GetParam(param::BlackLevelFrames) - 1);
         },
         nullptr, 0},
        {"true black level", "ZI-S110.sdat", "4", "trueBlackLevel1103", {},
         [](PageSimSession& s) { return pipeParam(s, param::TrueBlackLevel); }, nullptr, 0},
        {"maximum defects", "ZI-S110.sdat", "13", "maxDefects3128", {},
         [](PageSimSession& s) { return pipeParam(s, param::DefectMax); }, nullptr, 0},
        {"noise frames", "ZI-S110.sdat", "25", "frames3347", {},
         [](PageSimSession& s) { return pipeParam(s, param::NoiseFrames); }, nullptr,
         kNoiseFramesMin},
    };
    struct Keys {
        const char* typed; // after the field's whole text is selected; "" empties it
        int stores;        // what the field holds afterwards; -1: what it held before
        int storesBelowMinimum; // the same on a field whose low end lies above 1
    };
    const Keys cases[] = {
        {"5,0", 5, 5},
        {"1,5", 1, -2}, // -2: the field's low end (the "1" typed first)
        {"", -1, -1},
        {"7x", 7, 7},
    };
    for (const EachChangeField& field : fields) {
        for (const Keys& keys : cases) {
            const QString label = QString("%1, \"%2\"").arg(field.name, keys.typed);
            PageSimSession session(field.sdat, {}, "KOTA2");
            CSensorCtrlDlg dialog;
            CSC_SensorControl* page = ShowDialogPage(dialog, session, field.row);
            QVERIFY2(page, qPrintable(label));
            QStringList messages;
            quiet(page, messages);
            if (field.prepare)
                field.prepare(*page);
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            auto* edit = page->findChild<QLineEdit*>(field.edit);
            QVERIFY2(edit && edit->isEnabled(), qPrintable(label));
            const QString before = field.stored(session);
            session.writesTo.clear();
            edit->setFocus();
            edit->selectAll();
            if (*keys.typed == 0)
                QTest::keyClick(edit, Qt::Key_Backspace);
            else
                QTest::keyClicks(edit, keys.typed);
            QCoreApplication::processEvents();
            const QString whileTyping = field.stored(session);
            QTest::keyClick(edit, Qt::Key_Return);
            QCoreApplication::processEvents();
            const QString after = field.stored(session);
            const int expected = field.minimum > 1 ? keys.storesBelowMinimum : keys.stores;
            const QString wanted = expected == -1   ? before
                                   : expected == -2 ? QString::number(field.minimum)
                                                    : QString::number(expected);
            QVERIFY2(whileTyping == wanted,
                     qPrintable(label + ": stored " + whileTyping + " while typing, not " +
                                wanted));
            QVERIFY2(after == wanted, qPrintable(label + ": stored " + after + ", not " + wanted));
            QVERIFY2(edit->text() == after,
                     qPrintable(label + ": the field shows \"" + edit->text() + "\", stored " +
                                after));
            if (field.reg) {
                const auto written = session.writesTo.find(field.reg);
                const int writes = written != session.writesTo.end() ? written->second : 0;
                QVERIFY2(writes <= (expected == -1 ? 0 : 1),
                         qPrintable(label + QString(": %1 writes").arg(writes)));
            }
        }
    }
}

// The noise page's results box shows a whole Bayer report (the range line, the header and four
// channels) and the line under it the longest scale note whole, at the dialog's natural size and
// down to its smallest (where the box used to keep one line and cut the note).
void PageFieldsTest::noiseResultsAreReadableAtNaturalSize() {
    PageSimSession session("ZI-S110.sdat", {}, "KOTA2");
    CSensorCtrlDlg dialog;
    auto* page = ShowDialogPage<CSC_NoiseMeasure>(dialog, session, "25");
    QVERIFY(page);
    // The dialog's natural size depends on the fonts and the other pages; its smallest holds
    // for all of them: the page keeps the results readable even there.
    dialog.resize(dialog.minimumSizeHint());
    QCoreApplication::processEvents();
    auto* note = page->findChild<QLabel*>("reportScale");
    QVERIFY(note);
    note->setText(QString::fromStdString(NoiseScaleNote(NoiseNoteFigures::SensorCodes, 4095, true)));
    page->resultsBox()->setPlainText("Noise Levels (std. dev.) Signal Full Range = 255\n"
                                     "Channel\tSignal\tRMS Dyn\tAvg Dyn\tFPN\tCol FPN\tRow FPN\n"
                                     "Gr\t1\nR\t2\nB\t3\nGb\t4");
    QCoreApplication::processEvents();
    const QPlainTextEdit* results = page->resultsBox();
    const int lineHeight = results->fontMetrics().lineSpacing();
    QVERIFY2(results->viewport()->height() >= 6 * lineHeight,
             qPrintable(QString("the results box shows %1 px, 6 lines need %2 px")
                            .arg(results->viewport()->height())
                            .arg(6 * lineHeight)));
    QVERIFY2(note->height() >= note->heightForWidth(note->width()),
             qPrintable(QString("the note has %1 px, its text needs %2 px")
                            .arg(note->height())
                            .arg(note->heightForWidth(note->width()))));
    // Inside the page: nothing of it cut at the page's bottom edge.
    const QRect noteOnPage(note->mapTo(page, QPoint(0, 0)), note->size());
    QVERIFY2(page->rect().contains(noteOnPage),
             qPrintable(QString("note at %1,%2 %3x%4 on a page of %5x%6")
                            .arg(noteOnPage.x())
                            .arg(noteOnPage.y())
                            .arg(noteOnPage.width())
                            .arg(noteOnPage.height())
                            .arg(page->width())
                            .arg(page->height())));
}

QTEST_MAIN(PageFieldsTest)
#include "page_fields_test.moc"
