/*
 * Builds the program's main window, with a fixed-position layout of panels for entering spins,
 * showing the attack figures and editing parameters, and turns each user command into a call on
 * GameController. The window also serves as the controller's view: the controller calls back into
 * showFigures, showParameters, the file choosers and the message methods. The controller is
 * created before any widget exists, and its first call, startUp, waits until FormCreate at the end
 * of the constructor. Automatic play is driven by one QTimer whose period comes from the speed
 * scroll bar, and each tick is a single controller step. The history list reads the controller's
 * history through a model that the window owns.
 */
#include "fmMain.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

#include "appinfo.h"
#include "fmGrafico.h"
#include "fmInfo.h"
#include "fmSimulazione.h"
#include "historymodel.h"
#include "icon.h"
#include "linklabel.h"
#include "messages.h"

using quintaro::GameController;
using quintaro::GamePaths;
using quintaro::Parameter;
using quintaro::RiskMode;
using quintaro::SpinGenerator;
using quintaro::ui::HistoryModel;
using quintaro::ui::LinkLabel;
using quintaro::ui::Messages;
using quintaro::ui::windowFont;

namespace {
// kLeftWidth is the fixed width of the entry panel, kStripHeight the contact strip's height,
// kTitleBarHeight the panel title bars' height and kHistoryItemHeight the height of every history
// row.
constexpr int kLeftWidth = 494;
constexpr int kStripHeight = 24;
constexpr int kTitleBarHeight = 25;
constexpr int kHistoryItemHeight = 22;

const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kWhite(255, 255, 255);

// QString::fromStdString reads the bytes as UTF-8.
QString qs(const std::string& text) { return QString::fromStdString(text); }

// A null rectangle leaves the geometry to a layout, which is how Panel3 and Panel2 are placed;
// every other panel gets a fixed rectangle.
QFrame* panel(QWidget* parent, const char* name, const QRect& where)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(1);
    frame->setBackgroundRole(QPalette::Button);
    frame->setAutoFillBackground(true);
    if (!where.isNull()) frame->setGeometry(where);
    return frame;
}

// A white box such as "Numeri da puntare".
QFrame* whiteBox(QWidget* parent, const char* name, const QRect& where)
{
    // Panels fill with the Button role, so changing that colour alone turns the whole box white.
    QFrame* box = panel(parent, name, where);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Button, kWhite);
    box->setPalette(palette);
    return box;
}

// The bar across the top of a panel, in the shadow colour.
QLabel* titleBar(QFrame* owner, const char* name, const QString& text, int pixelSize)
{
    // The bar sits inside the one-pixel frame, so the owner must already have its final width when
    // this is called; a pixelSize of 0 keeps the inherited font.
    auto* bar = new QLabel(text, owner);
    bar->setObjectName(QLatin1String(name));
    bar->setAlignment(Qt::AlignCenter);
    bar->setGeometry(1, 1, owner->width() - 2, kTitleBarHeight);
    // Panels paint with the button role, which children inherit; the bar has its own.
    bar->setBackgroundRole(QPalette::Window);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Dark));
    palette.setColor(QPalette::WindowText, Qt::black);
    bar->setPalette(palette);
    if (pixelSize > 0) bar->setFont(windowFont(pixelSize, true));
    return bar;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& where,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop)
{
    auto* shown = new QLabel(text, parent);
    shown->setObjectName(QLatin1String(name));
    shown->setAlignment(alignment);
    shown->setGeometry(where);
    return shown;
}

// A caption placed by its top-left corner and as wide as its text.
QLabel* caption(QWidget* parent, const char* name, const QString& text, QPoint at, int pixelSize = 0)
{
    // adjustSize runs after any font change, so the width is measured in the font the caption is
    // finally drawn with.
    auto* shown = new QLabel(text, parent);
    shown->setObjectName(QLatin1String(name));
    if (pixelSize > 0) shown->setFont(windowFont(pixelSize, true));
    shown->move(at);
    shown->adjustSize();
    return shown;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QRect& where)
{
    auto* pressed = new QPushButton(text, parent);
    pressed->setObjectName(QLatin1String(name));
    pressed->setGeometry(where);
    // Enter presses a focused button as Space does; outside a dialog this makes
    // no default button, so Enter in the fields keeps its own meaning.
    pressed->setAutoDefault(true);
    return pressed;
}

QLineEdit* field(QWidget* parent, const char* name, const QRect& where)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(where);
    return edit;
}

// Every row of the history list is 22 pixels high, whatever the font.
class FixedRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The width comes from the base delegate, and the height is forced; with setUniformItemSizes
    // the list takes this hint for every row.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), kHistoryItemHeight};
    }
};

// numberColour's -1 gives green and 1 gives red; any other result follows the palette's text
// colour.
QColor padColour(int number, const QPalette& palette)
{
    switch (quintaro::numberColour(number)) {
    case -1: return kGreen;
    case 1: return kRed;
    default: return palette.color(QPalette::WindowText);
    }
}
}  // namespace

// The controller gets this window as its view in the initializer list, before any member widget is
// built.
TfrmMain::TfrmMain(GamePaths paths, std::unique_ptr<SpinGenerator> generator, QWidget* parent)
    : QMainWindow(parent),
      controller_(std::make_unique<GameController>(*this, std::move(generator), std::move(paths)))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Quintaro"));
    setWindowIcon(quintaro::ui::applicationIcon());

    // The one-second interval is replaced by the scroll bar's value when Start is pressed.
    tmr = new QTimer(this);
    tmr->setObjectName(QStringLiteral("tmr"));
    tmr->setInterval(1000);
    connect(tmr, &QTimer::timeout, this, &TfrmMain::tmrTimer);

    buildMenu();
    buildAnalisiMenu();

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFont(windowFont(19, true));
    setCentralWidget(client);
    auto* rows = new QVBoxLayout(client);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(0);
    // Stretch 1 gives the columns all the height above the contact strip.
    rows->addLayout(columns, 1);
    // Built inside the client so that captions measure themselves in its font.
    columns->addWidget(buildLeftPanel(client));
    // The right panel takes every pixel of width beyond the left panel's fixed 494.
    columns->addWidget(buildRightPanel(client), 1);
    rows->addWidget(buildContactStrip(client));

    buildTabOrder();

    // The menu bar's height is added so that the client area itself keeps its intended size.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // Focus starts on the history list, the first stop of the tab chain.
    lstEstratti->setFocus();

    // Runs last, because startUp can call back into widgets that must already exist.
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // The list must let go of the model before the history it reads goes.
    lstEstratti->setModel(nullptr);
}

int TfrmMain::padNumber(int buttonIndex)
{
    // SpeedButton8..10 carry 10..12 and SpeedButton11..13 carry 7..9.
    if (buttonIndex >= 8 && buttonIndex <= 10) return buttonIndex + 2;
    if (buttonIndex >= 11 && buttonIndex <= 13) return buttonIndex - 4;
    // Every other index is one above its number: 1 gives 0, 7 gives 6, 14 gives 13 and 37 gives
    // 36.
    return buttonIndex - 1;
}

void TfrmMain::buildMenu()
{
    QMenu* menu = menuBar()->addMenu(QStringLiteral("&Menu"));
    menu->setObjectName(QStringLiteral("Menu1"));
    // Each entry is added, named and connected here, and the action is returned so it can be kept
    // in its member.
    auto item = [&](const char* name, const QString& text, void (TfrmMain::*handler)()) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    Azzera1 = item("Azzera1", QStringLiteral("Azzera"), &TfrmMain::Azzera1Click);
    Azzera1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    menu->addSeparator();
    Importbubles2 = item("Importbubles2", QStringLiteral("Importa boules"), &TfrmMain::Importbubles2Click);
    SaveBubles1 = item("SaveBubles1", QStringLiteral("Salva boules"), &TfrmMain::SaveBubles1Click);
    menu->addSeparator();
    Info1 = item("Info1", QStringLiteral("About"), &TfrmMain::Info1Click);
    menu->addSeparator();
    Exit1 = item("Exit1", QStringLiteral("Exit"), &TfrmMain::Exit1Click);
}

// The program's own tools, in a menu of its own beside "&Menu", which stays as it is.
void TfrmMain::buildAnalisiMenu()
{
    Analisi1 = menuBar()->addMenu(QStringLiteral("&Analisi"));
    Analisi1->setObjectName(QStringLiteral("Analisi1"));
    Simulazione1 = Analisi1->addAction(QStringLiteral("Simulazione di molte partite\u2026"));
    Simulazione1->setObjectName(QStringLiteral("Simulazione1"));
    connect(Simulazione1, &QAction::triggered, this, &TfrmMain::Simulazione1Click);
    GraficoCassa1 = Analisi1->addAction(QStringLiteral("Grafico della cassa"));
    GraficoCassa1->setObjectName(QStringLiteral("GraficoCassa1"));
    connect(GraficoCassa1, &QAction::triggered, this, &TfrmMain::GraficoCassa1Click);
}

QFrame* TfrmMain::buildLeftPanel(QWidget* client)
{
    Panel3 = panel(client, "Panel3", {});
    Panel3->setFixedWidth(kLeftWidth);
    label(Panel3, "Label1", QStringLiteral("Inserimento permanenza"), {1, 6, kLeftWidth - 2, 30}, Qt::AlignCenter)
        ->setFont(windowFont(24, true));

    buildAutomatico(Panel3);
    buildManuale(Panel3);

    // "Nero" is right-aligned on x 458 by moving it after adjustSize has measured it; a 30-pixel
    // caption lands at x 428.
    lblSSx = caption(Panel3, "lblSSx", QStringLiteral("Rosso"), {358, 41}, 11);
    lblDDx = caption(Panel3, "lblDDx", QStringLiteral("Nero"), {0, 41}, 11);
    lblDDx->move(458 - lblDDx->width(), 41);

    lstEstratti = new quintaro::ui::HistoryView(Panel3);
    lstEstratti->setObjectName(QStringLiteral("lstEstratti"));
    lstEstratti->setGeometry(350, 57, 126, 553);
    lstEstratti->setUniformItemSizes(true);
    lstEstratti->setItemDelegate(new FixedRowDelegate(lstEstratti));
    lstEstratti->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lstEstratti->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstEstratti->setTextElideMode(Qt::ElideNone);
    // The model belongs to the window and not to the list, which is why the destructor detaches it
    // first.
    history_ = std::make_unique<HistoryModel>(controller_->history());
    lstEstratti->setModel(history_.get());

    cmdAnnulla = button(Panel3, "cmdAnnulla", QStringLiteral("Annulla"), {356, 615, 113, 41});
    connect(cmdAnnulla, &QPushButton::clicked, this, &TfrmMain::cmdAnnullaClick);
    return Panel3;
}

void TfrmMain::buildAutomatico(QFrame* parent)
{
    Panel6 = panel(parent, "Panel6", {8, 41, 161, 625});
    titleBar(Panel6, "Label2", QStringLiteral("Automatico"), 0);

    cmdImporta = button(Panel6, "cmdImporta", QStringLiteral("Importa"), {32, 40, 89, 33});
    connect(cmdImporta, &QPushButton::clicked, this, &TfrmMain::cmdImportaClick);
    cmdRandom = button(Panel6, "cmdRandom", QStringLiteral("Random"), {32, 80, 89, 33});
    connect(cmdRandom, &QPushButton::clicked, this, &TfrmMain::cmdRandomClick);

    caption(Panel6, "Label3", QStringLiteral("Velocità"), {43, 121});
    caption(Panel6, "Label4", QStringLiteral("Max"), {9, 148});
    caption(Panel6, "Label5", QStringLiteral("Min"), {9, 492});

    // The value is the timer period in milliseconds, 1 to 2500, and it starts at 1000. A vertical
    // scroll bar has its minimum at the top, so the top, captioned "Max", is the fastest at 1 ms.
    sb = new QScrollBar(Qt::Vertical, Panel6);
    sb->setObjectName(QStringLiteral("sb"));
    sb->setGeometry(56, 153, 41, 360);
    sb->setRange(1, 2500);
    sb->setSingleStep(10);
    sb->setPageStep(100);
    sb->setValue(1000);
    // StrongFocus lets the tab chain stop on the scroll bar.
    sb->setFocusPolicy(Qt::StrongFocus);
    connect(sb, &QScrollBar::valueChanged, this, &TfrmMain::sbChange);

    cmdSimula = button(Panel6, "cmdSimula", QStringLiteral("Start"), {32, 521, 89, 41});
    connect(cmdSimula, &QPushButton::clicked, this, &TfrmMain::cmdSimulaClick);
    cmdStop = button(Panel6, "cmdStop", QStringLiteral("Stop"), {32, 569, 89, 41});
    connect(cmdStop, &QPushButton::clicked, this, &TfrmMain::cmdStopClick);
}

namespace {
#define QUINTARO_PAD_HANDLER_ADDRESS(K) &TfrmMain::SpeedButton##K##Click,
// Holds one handler per pad button, in the order QUINTARO_FOR_EACH_PAD_BUTTON lists them.
// buildManuale looks them up by index - 1, so that list must run from 1 to 37 in order.
constexpr void (TfrmMain::*kPadHandlers[])() = {QUINTARO_FOR_EACH_PAD_BUTTON(QUINTARO_PAD_HANDLER_ADDRESS)};
#undef QUINTARO_PAD_HANDLER_ADDRESS
}  // namespace

void TfrmMain::buildManuale(QFrame* parent)
{
    Panel5 = panel(parent, "Panel5", {176, 41, 161, 625});
    titleBar(Panel5, "Label6", QStringLiteral("Manuale"), 0);

    txtEstratto = field(Panel5, "txtEstratto", {24, 56, 49, 30});
    // Return in the field does the same as the Enter button.
    connect(txtEstratto, &QLineEdit::returnPressed, this, &TfrmMain::txtEstrattoKeyPress);
    cmdMan = button(Panel5, "cmdMan", QStringLiteral("Enter"), {80, 56, 65, 35});
    connect(cmdMan, &QPushButton::clicked, this, &TfrmMain::cmdManClick);

    // Laid out as the table: 0 on top, then twelve rows of three.
    for (int index = 1; index <= 37; ++index) {
        const int number = padNumber(index);
        // Number n goes in column (n-1)%3 and row (n-1)/3. For 14 that is column 1 and row 4, so
        // the button sits at x 64, y 302.
        const QRect where = number == 0 ? QRect(64, 102, 33, 33)
                                        : QRect(24 + 40 * ((number - 1) % 3), 142 + 40 * ((number - 1) / 3), 33, 33);
        const QByteArray name = "SpeedButton" + QByteArray::number(index);
        QPushButton* key = button(Panel5, name.constData(), QString::number(number), where);
        // Pad keys never take focus, so clicking one leaves focus where it was, and tabbing skips
        // them.
        key->setFocusPolicy(Qt::NoFocus);
        QPalette palette = key->palette();
        palette.setColor(QPalette::ButtonText, padColour(number, palette));
        key->setPalette(palette);
        connect(key, &QPushButton::clicked, this, kPadHandlers[index - 1]);
        // The array is indexed by the number shown on the key, not by the button index.
        pad[static_cast<std::size_t>(number)] = key;
    }
}

QFrame* TfrmMain::buildRightPanel(QWidget* client)
{
    // Three sub-panels are stacked in it: the attack, then the statistics, then the parameters.
    Panel2 = panel(client, "Panel2", {});
    auto* Panel1 = panel(Panel2, "Panel1", {10, 8, 407, 241});
    buildAttacco(Panel1);
    auto* Panel9 = panel(Panel2, "Panel9", {10, 256, 407, 233});
    buildStatistiche(Panel9);
    auto* Panel8 = panel(Panel2, "Panel8", {9, 496, 408, 185});
    buildParametri(Panel8);
    return Panel2;
}

void TfrmMain::buildAttacco(QFrame* parent)
{
    label(parent, "Label7", QStringLiteral("Gestione attacco sul pieno"), {1, 4, parent->width() - 2, 26},
          Qt::AlignHCenter | Qt::AlignTop);

    QFrame* Panel21 = whiteBox(parent, "Panel21", {8, 32, 393, 97});
    titleBar(Panel21, "Label8", QStringLiteral("Numeri da puntare"), 21);
    // One line from the top centre; a list too long for the box loses both ends.
    lblDaGiocare = label(Panel21, "lblDaGiocare", QString(), {8, 32, 377, 59}, Qt::AlignHCenter | Qt::AlignTop);
    lblDaGiocare->setFont(windowFont(53, true));
    lblDaGiocare->setWordWrap(false);
    // The fixed size stops the widget from growing with long text; overflow is clipped as
    // described above.
    lblDaGiocare->setFixedSize(377, 59);

    QFrame* pnlZero = whiteBox(parent, "pnlZero", {112, 136, 177, 97});
    titleBar(pnlZero, "Label12", QStringLiteral("Pezzi da puntare"), 21);
    lblPuntata = label(pnlZero, "lblPuntata", QString(), {32, 38, 116, 45}, Qt::AlignCenter);
    lblPuntata->setFont(windowFont(40, true));
    lblPuntata->setFixedSize(116, 45);

    // The folder back-test has no visible control.
    flb = new QListWidget(parent);
    flb->setObjectName(QStringLiteral("flb"));
    flb->setGeometry(8, 136, 97, 97);
    flb->hide();
    // Button3 stays connected to runFolderBacktest while hidden.
    Button3 = button(parent, "Button3", QStringLiteral("Button3"), {300, 160, 75, 25});
    Button3->hide();
    connect(Button3, &QPushButton::clicked, this, &TfrmMain::Button3Click);
}

void TfrmMain::buildStatistiche(QFrame* parent)
{
    titleBar(parent, "Label13", QStringLiteral("Statistiche"), 21);

    // Each row names its caption and value labels and points at the member that receives the value
    // label.
    struct Row {
        const char* captionName;
        const char* text;
        QLabel** value;
        const char* valueName;
    };
    const Row rows[] = {
        {"txtBoules", "Boules", &lblBoules, "lblBoules"},
        {"txtCassa", "Cassa", &lblCassa, "lblCassa"},
        {"Label9", "Perdita parziale", &lblPerditaParziale, "lblPerditaParziale"},
        {"txtMaxCassa", "Max Cassa", &lblMaxCassa, "lblMaxCassa"},
        {"txtMinCassa", "Max scoperto", &lblMinCassa, "lblMinCassa"},
        {"Label10", "Max puntata", &lblMaxPuntata, "lblMaxPuntata"},
    };
    // The captions sit at these tops, and each value label sits 2 pixels lower.
    const int tops[] = {32, 56, 80, 107, 134, 158};
    const QFont valueFont = windowFont(16, true);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        QLabel* captionLabel = label(parent, rows[i].captionName, QString::fromUtf8(rows[i].text),
                                     {8, tops[i], 190, 24}, Qt::AlignRight | Qt::AlignTop);
        QLabel* value = label(parent, rows[i].valueName, QStringLiteral("0"), {208, tops[i] + 2, 190, 22});
        value->setFont(valueFont);
        *rows[i].value = value;
        // The "Perdita parziale" caption is kept so that showFigures can hide it together with its
        // value.
        if (rows[i].value == &lblPerditaParziale) Label9 = captionLabel;
    }

    Button2 = button(parent, "Button2", QStringLiteral("Turbo files"), {14, 185, 187, 41});
    connect(Button2, &QPushButton::clicked, this, &TfrmMain::Button2Click);
    Button1 = button(parent, "Button1", QStringLiteral("Turbo 50.000 boules"), {206, 185, 187, 41});
    connect(Button1, &QPushButton::clicked, this, &TfrmMain::Button1Click);
}

void TfrmMain::buildParametri(QFrame* parent)
{
    titleBar(parent, "Label14", QStringLiteral("Parametri"), 21);

    caption(parent, "Label15", QStringLiteral("Stopwin"), {8, 40});
    caption(parent, "Label16", QStringLiteral("Stoploss"), {8, 80});
    caption(parent, "Label17", QStringLiteral("Max puntata"), {8, 120});

    txtStopWin = field(parent, "txtStopWin", {126, 38, 62, 30});
    txtStoploss = field(parent, "txtStoploss", {126, 78, 62, 30});
    txtMaxPuntata = field(parent, "txtMaxPuntata", {126, 118, 62, 30});
    connect(txtStopWin, &QLineEdit::returnPressed, this, &TfrmMain::txtStopWinKeyPress);
    connect(txtStoploss, &QLineEdit::returnPressed, this, &TfrmMain::txtStoplossKeyPress);
    connect(txtMaxPuntata, &QLineEdit::returnPressed, this, &TfrmMain::txtMaxPuntataKeyPress);

    const QIcon tick = quintaro::ui::tickIcon(20);
    // The three confirm buttons sit to the right of their fields at tops 37, 77 and 117, and each
    // one shows the same 20-pixel tick.
    auto confirmButton = [&](const char* name, int top) {
        QPushButton* pressed = button(parent, name, QString(), {190, top, 31, 32});
        pressed->setIcon(tick);
        pressed->setIconSize(QSize(20, 20));
        return pressed;
    };
    cmdSW = confirmButton("cmdSW", 37);
    cmdSL = confirmButton("cmdSL", 77);
    cmdMaxPuntata = confirmButton("cmdMaxPuntata", 117);
    connect(cmdSW, &QPushButton::clicked, this, &TfrmMain::cmdSWClick);
    connect(cmdSL, &QPushButton::clicked, this, &TfrmMain::cmdSLClick);
    connect(cmdMaxPuntata, &QPushButton::clicked, this, &TfrmMain::cmdMaxPuntataClick);

    rg = new QGroupBox(QStringLiteral("Rischio:"), parent);
    rg->setObjectName(QStringLiteral("rg"));
    rg->setGeometry(240, 32, 153, 121);
    // Id 0 is "Alto" and id 1 is "Basso", the same mapping FormCreate and rgClick use.
    rgItems = new QButtonGroup(rg);
    const char* items[] = {"Alto", "Basso"};
    for (int i = 0; i < 2; ++i) {
        auto* item = new QRadioButton(QLatin1String(items[i]), rg);
        item->setObjectName(QStringLiteral("rg") + QLatin1String(items[i]));
        item->setGeometry(10, 32 + 48 * i, 135, 26);
        rgItems->addButton(item, i);
    }
    // Tab stops at the chosen item only; the arrow keys move between the two.
    connect(rgItems, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        rgItems->button(id)->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
    });
    // The lambda is already connected, so checking "Basso" gives it StrongFocus. "Alto" is never
    // toggled, so it gets ClickFocus on the next line.
    rgItems->button(1)->setChecked(true);
    rgItems->button(0)->setFocusPolicy(Qt::ClickFocus);
    // idClicked fires only on a user click, not on setChecked, so the default "Basso" does not
    // reach rgClick; FormCreate passes it to startUp instead.
    connect(rgItems, &QButtonGroup::idClicked, this, &TfrmMain::rgClick);

    chkFerma = new QCheckBox(QStringLiteral("Ferma la simulazione al momento della puntata"), parent);
    chkFerma->setObjectName(QStringLiteral("chkFerma"));
    // Tall enough for the descenders of its 19-pixel caption.
    chkFerma->setGeometry(2, 160, 404, 22);
    // stopAtBetTicked reads this box, and it starts ticked.
    chkFerma->setChecked(true);
}

QFrame* TfrmMain::buildContactStrip(QWidget* client)
{
    Panel10 = new QFrame(client);
    Panel10->setObjectName(QStringLiteral("Panel10"));
    Panel10->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel10->setLineWidth(2);
    Panel10->setFixedHeight(kStripHeight);
    caption(Panel10, "Label18", QStringLiteral("per info:"), {16, 5}, 13);

    // The font is set before adjustSize so that the link's width covers its underlined 13-pixel
    // bold text.
    Label19 = new LinkLabel(quintaro::ui::contactAddress(), Panel10);
    Label19->setObjectName(QStringLiteral("Label19"));
    QFont linkFont = windowFont(13, true);
    linkFont.setUnderline(true);
    Label19->setFont(linkFont);
    QPalette palette = Label19->palette();
    palette.setColor(QPalette::WindowText, kBlue);
    Label19->setPalette(palette);
    Label19->setCursor(Qt::PointingHandCursor);
    Label19->move(64, 5);
    Label19->adjustSize();
    connect(Label19, &LinkLabel::clicked, this, &TfrmMain::Label19Click);
    return Panel10;
}

void TfrmMain::buildTabOrder()
{
    // Both radio buttons are in the chain, but the one with ClickFocus is skipped when tabbing.
    QWidget* order[] = {
        lstEstratti, cmdAnnulla, txtEstratto, cmdMan, sb, cmdSimula, cmdStop, cmdRandom, cmdImporta,
        Button1, Button2, txtStopWin, cmdSW, txtStoploss, cmdSL, chkFerma, rgItems->button(0),
        rgItems->button(1), txtMaxPuntata, cmdMaxPuntata,
    };
    // Each widget is chained to the one before it, so this list alone gives the tab order.
    for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

// Only std::exception is caught and shown through showError; any effects of the command before the
// throw stay, and any other exception propagates.
template <typename Command>
void TfrmMain::guarded(Command command)
{
    try {
        command();
    } catch (const std::exception& e) {
        showError(e.what());
    }
}

void TfrmMain::FormCreate()
{
    // The radio group starts on "Basso", so unless it is changed first, the game starts in Basso.
    const RiskMode risk = rgItems->checkedId() == 0 ? RiskMode::Alto : RiskMode::Basso;
    guarded([&] { controller_->startUp(risk); });
}

void TfrmMain::FormClose()
{
    tmr->stop();
    // Closing the main window also closes the chart window if one has been opened.
    if (frmGrafico) frmGrafico->close();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    FormClose();
    QMainWindow::closeEvent(event);
}

// --- GameView ---

void TfrmMain::showMessage(const std::string& text) { Messages::message(this, qs(text)); }

void TfrmMain::showError(const std::string& text) { Messages::error(this, qs(text)); }

void TfrmMain::beep() { QApplication::beep(); }

void TfrmMain::stopAutoPlay() { tmr->stop(); }

bool TfrmMain::stopAtBetTicked() const { return chkFerma->isChecked(); }

// Both attack labels are hidden unless the bet list has entries; when it is empty their old texts
// stay but are not shown. The partial-loss row is shown only in Alto.
void TfrmMain::showFigures()
{
    const quintaro::AttackEngine& game = controller_->engine();
    lblPuntata->hide();
    lblDaGiocare->hide();
    if (!game.betList.empty()) {
        lblPuntata->show();
        lblDaGiocare->show();
        lblPuntata->setText(QString::number(game.stake));
        lblDaGiocare->setText(qs(game.betListText()));
    }
    lblBoules->setText(QString::number(game.spinCount));
    lblCassa->setText(QString::number(game.cassa));
    lblPerditaParziale->setText(QString::number(game.partialLoss));
    lblMaxCassa->setText(QString::number(game.highestCassa));
    lblMinCassa->setText(QString::number(game.lowestCassa));
    lblMaxPuntata->setText(QString::number(game.highestStake));
    const bool alto = game.riskMode == RiskMode::Alto;
    Label9->setVisible(alto);
    lblPerditaParziale->setVisible(alto);
}

// Overwrites any unconfirmed edit in the three fields with the engine's values.
void TfrmMain::showParameters()
{
    const quintaro::AttackEngine& game = controller_->engine();
    txtStopWin->setText(QString::number(game.stopWin));
    txtStoploss->setText(QString::number(game.stopLoss));
    txtMaxPuntata->setText(QString::number(game.stakeCap));
}

void TfrmMain::setHistoryVisible(bool visible) { lstEstratti->setVisible(visible); }

std::optional<std::string> TfrmMain::chooseSaveFile(const std::string& folder)
{
    std::optional<QString> chosen = Messages::saveFile(this, qs(folder));
    // A cancelled dialog gives nullopt; a chosen path is passed back as UTF-8.
    if (!chosen) return std::nullopt;
    return chosen->toStdString();
}

std::optional<std::string> TfrmMain::chooseOpenFile(const std::string& folder)
{
    std::optional<QString> chosen = Messages::openFile(this, qs(folder));
    if (!chosen) return std::nullopt;
    return chosen->toStdString();
}

bool TfrmMain::askOverwrite(const std::string& question) { return Messages::question(this, qs(question)); }

void TfrmMain::showInfoCountdown() { TfrmInfo::showCountdown(this); }

// --- Commands ---

#define QUINTARO_DEFINE_PAD_HANDLER(K) \
    void TfrmMain::SpeedButton##K##Click() { SpeedButtonClick(padNumber(K)); }
// Defines SpeedButton1Click through SpeedButton37Click, and each one passes its key's number from
// padNumber.
QUINTARO_FOR_EACH_PAD_BUTTON(QUINTARO_DEFINE_PAD_HANDLER)
#undef QUINTARO_DEFINE_PAD_HANDLER

void TfrmMain::SpeedButtonClick(int number)
{
    guarded([&] { controller_->processSpin(number); });
}

void TfrmMain::cmdManClick()
{
    // The text is copied out before the call; the field is cleared and refocused whether or not
    // the entry was accepted.
    const std::string text = txtEstratto->text().toStdString();
    guarded([&] { controller_->manualEntry(text); });
    txtEstratto->clear();
    txtEstratto->setFocus();
}

void TfrmMain::txtEstrattoKeyPress() { cmdManClick(); }

void TfrmMain::cmdAnnullaClick()
{
    guarded([&] { controller_->undo(); });
}

void TfrmMain::cmdRandomClick()
{
    guarded([&] { controller_->step(); });
}

void TfrmMain::cmdImportaClick()
{
    guarded([&] { controller_->importFile(); });
}

void TfrmMain::cmdSimulaClick()
{
    // start also restarts a timer that is already running, so a second Start begins a full new
    // period.
    tmr->setInterval(sb->value());
    tmr->start();
}

void TfrmMain::cmdStopClick() { tmr->stop(); }

void TfrmMain::sbChange(int position)
{
    // setInterval restarts a running timer with the new period and leaves a stopped one stopped.
    tmr->setInterval(position);
}

void TfrmMain::tmrTimer()
{
    // Each tick makes one step, the same one that Random makes.
    guarded([&] { controller_->step(); });
}

void TfrmMain::Button1Click()
{
    guarded([&] { controller_->turboRandom(); });
}

void TfrmMain::Button2Click()
{
    guarded([&] { controller_->turboFile(); });
}

void TfrmMain::Button3Click()
{
    guarded([&] { controller_->runFolderBacktest(); });
}

void TfrmMain::confirm(Parameter which, QLineEdit* edit)
{
    // It starts as true, so if confirmParameter throws, the error is shown and focus is left
    // alone; only a false return sends focus back to the field.
    bool saved = true;
    guarded([&] { saved = controller_->confirmParameter(which, edit->text().toStdString()); });
    if (!saved) edit->setFocus();
}

void TfrmMain::cmdSWClick() { confirm(Parameter::StopWin, txtStopWin); }

void TfrmMain::cmdSLClick() { confirm(Parameter::StopLoss, txtStoploss); }

void TfrmMain::cmdMaxPuntataClick() { confirm(Parameter::StakeCap, txtMaxPuntata); }

void TfrmMain::txtStopWinKeyPress() { cmdSWClick(); }

void TfrmMain::txtStoplossKeyPress() { cmdSLClick(); }

void TfrmMain::txtMaxPuntataKeyPress() { cmdMaxPuntataClick(); }

void TfrmMain::rgClick(int item)
{
    // Applies from the next spin; the display is left as it is.
    controller_->setRiskMode(item == 0 ? RiskMode::Alto : RiskMode::Basso);
}

void TfrmMain::Label19Click()
{
    // Whether a mail program opens is not examined, as with any link.
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + quintaro::ui::contactAddress()));
}

void TfrmMain::Azzera1Click()
{
    guarded([&] { controller_->reset(); });
}

// The menu entry and the Importa button run the same import.
void TfrmMain::Importbubles2Click() { cmdImportaClick(); }

void TfrmMain::SaveBubles1Click()
{
    guarded([&] { controller_->saveHistory(); });
}

void TfrmMain::Info1Click() { TfrmInfo::showAbout(this); }

// close() goes through closeEvent, which stops the timer and closes the chart window.
void TfrmMain::Exit1Click() { close(); }

void TfrmMain::GraficoCassa1Click()
{
    // One chart window at a time; a new one opens fresh at its own size.
    if (!frmGrafico) frmGrafico = new TfrmGrafico(*controller_, this);
    frmGrafico->show();
    frmGrafico->raise();
    frmGrafico->activateWindow();
}

void TfrmMain::Simulazione1Click()
{
    // One window at a time; it starts from the settings and the risk option in force.
    if (!frmSimulazione) {
        const quintaro::AttackEngine& game = controller_->engine();
        // Only these four values come from the game; the other settings keep their defaults, and
        // they are copied only when the window is first created.
        quintaro::analysis::GameSettings settings;
        settings.risk = game.riskMode;
        settings.stopWin = game.stopWin;
        settings.stopLoss = game.stopLoss;
        settings.stakeCap = game.stakeCap;
        frmSimulazione = new TfrmSimulazione(settings, this);
    }
    // show, raise and activateWindow bring a window that is already open to the front.
    frmSimulazione->show();
    frmSimulazione->raise();
    frmSimulazione->activateWindow();
}
