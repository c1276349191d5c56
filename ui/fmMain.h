/*
 * Declares the main window, which owns a GameController and a HistoryModel through unique_ptr and
 * also implements GameView, so the controller it owns can call back into it for messages, dialogs,
 * figures and the stop-at-bet check. User actions arrive through the slots named after their
 * widgets. The private build functions assemble the menu, the left and right panels and the
 * contact strip. Every widget pointer starts as null and is only usable once those builders have
 * filled it.
 */
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <memory>

#include "game/controller.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTimer;
class TfrmGrafico;
class TfrmSimulazione;

namespace quintaro::ui {
class HistoryModel;
class LinkLabel;
}  // namespace quintaro::ui

// The main window: spin entry on the left, the attack, the statistics and the
// parameters on the right. It shows the game that its controller runs.
class TfrmMain : public QMainWindow, public quintaro::GameView {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 921;
    static constexpr int kClientHeight = 712;

    // The generator arrives by unique_ptr, so its ownership passes into the window; paths is taken
    // by value.
    TfrmMain(quintaro::GamePaths paths, std::unique_ptr<quintaro::SpinGenerator> generator,
             QWidget* parent = nullptr);
    // Declared out of line so the unique_ptr members can destroy GameController and HistoryModel
    // where those types are complete, since HistoryModel is only forward-declared here.
    ~TfrmMain() override;

    // Dereferences controller_ without a check, so it relies on the constructor having set it; the
    // reference is valid only while the window lives.
    quintaro::GameController& controller() { return *controller_; }

    // The number each pad button carries, by its index 1..37 in SpeedButtonK.
    static int padNumber(int buttonIndex);

    // GameView
    void showMessage(const std::string& text) override;
    void showError(const std::string& text) override;
    void beep() override;
    void stopAutoPlay() override;
    bool stopAtBetTicked() const override;
    void showFigures() override;
    void showParameters() override;
    void setHistoryVisible(bool visible) override;
    // std::optional lets each chooser return no path at all, which callers can tell apart from any
    // string it might return.
    std::optional<std::string> chooseSaveFile(const std::string& folder) override;
    std::optional<std::string> chooseOpenFile(const std::string& folder) override;
    bool askOverwrite(const std::string& question) override;
    void showInfoCountdown() override;

// One handler a pad button, SpeedButton1Click to SpeedButton37Click.
#define QUINTARO_FOR_EACH_PAD_BUTTON(X)                                                                    \
    X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) \
    X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31) X(32) X(33) X(34)     \
    X(35) X(36) X(37)
// Token pasting turns X(5) into the declaration void SpeedButton5Click(); the helper is undefined
// right after use, while the list macro stays defined past this header.
#define QUINTARO_DECLARE_PAD_HANDLER(K) void SpeedButton##K##Click();
    // Expands to 37 member declarations, SpeedButton1Click through SpeedButton37Click, placed in
    // the public section rather than under slots.
    QUINTARO_FOR_EACH_PAD_BUTTON(QUINTARO_DECLARE_PAD_HANDLER)
#undef QUINTARO_DECLARE_PAD_HANDLER

public slots:
    // Single handler that takes the pad number itself, unlike the 37 generated handlers, which
    // take no argument.
    void SpeedButtonClick(int number);
    void cmdManClick();
    void txtEstrattoKeyPress();
    void cmdAnnullaClick();
    void cmdRandomClick();
    void cmdImportaClick();
    void cmdSimulaClick();
    void cmdStopClick();
    void sbChange(int position);
    void tmrTimer();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void cmdSWClick();
    void cmdSLClick();
    void cmdMaxPuntataClick();
    void txtStopWinKeyPress();
    void txtStoplossKeyPress();
    void txtMaxPuntataKeyPress();
    void rgClick(int item);
    void Label19Click();
    void Azzera1Click();
    void Importbubles2Click();
    void SaveBubles1Click();
    void Info1Click();
    void Exit1Click();
    void GraficoCassa1Click();
    void Simulazione1Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    void buildMenu();
    void buildAnalisiMenu();
    QFrame* buildLeftPanel(QWidget* client);
    QFrame* buildRightPanel(QWidget* client);
    QFrame* buildContactStrip(QWidget* client);
    void buildAutomatico(QFrame* parent);
    void buildManuale(QFrame* parent);
    void buildAttacco(QFrame* parent);
    void buildStatistiche(QFrame* parent);
    void buildParametri(QFrame* parent);
    void buildTabOrder();
    void confirm(quintaro::Parameter which, QLineEdit* field);
    // Runs a command; an error of the layers below is shown and the program goes on.
    template <typename Command>
    void guarded(Command command);

    // Members are destroyed in reverse order, so history_ goes before controller_, and both go
    // after the raw widget pointers below, which own nothing by themselves.
    std::unique_ptr<quintaro::GameController> controller_;
    std::unique_ptr<quintaro::ui::HistoryModel> history_;

    QTimer* tmr = nullptr;

    QAction* Azzera1 = nullptr;
    QAction* Importbubles2 = nullptr;
    QAction* SaveBubles1 = nullptr;
    QAction* Info1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* GraficoCassa1 = nullptr;
    // QPointer resets itself to null when the pointed-to window is destroyed, so a null value
    // means no chart window is open.
    QPointer<TfrmGrafico> frmGrafico;  // while open
    QMenu* Analisi1 = nullptr;
    QAction* Simulazione1 = nullptr;
    // TfrmSimulazione sets WA_DeleteOnClose, so closing that window deletes it and this pointer
    // drops back to null.
    QPointer<TfrmSimulazione> frmSimulazione;

    // Left panel
    QFrame* Panel3 = nullptr;
    QFrame* Panel6 = nullptr;
    QPushButton* cmdImporta = nullptr;
    QPushButton* cmdRandom = nullptr;
    QScrollBar* sb = nullptr;
    QPushButton* cmdSimula = nullptr;
    QPushButton* cmdStop = nullptr;
    QFrame* Panel5 = nullptr;
    QLineEdit* txtEstratto = nullptr;
    QPushButton* cmdMan = nullptr;
    // The {} value-initialises all 37 slots to null pointers until the pad is built.
    std::array<QPushButton*, 37> pad{};  // by number
    QLabel* lblSSx = nullptr;
    QLabel* lblDDx = nullptr;
    QListView* lstEstratti = nullptr;
    QPushButton* cmdAnnulla = nullptr;

    // Right panel
    QFrame* Panel2 = nullptr;
    QLabel* lblDaGiocare = nullptr;
    QLabel* lblPuntata = nullptr;
    QListWidget* flb = nullptr;
    QPushButton* Button3 = nullptr;
    QLabel* lblBoules = nullptr;
    QLabel* lblCassa = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* lblPerditaParziale = nullptr;
    QLabel* lblMaxCassa = nullptr;
    QLabel* lblMinCassa = nullptr;
    QLabel* lblMaxPuntata = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QLineEdit* txtStopWin = nullptr;
    QLineEdit* txtStoploss = nullptr;
    QLineEdit* txtMaxPuntata = nullptr;
    QPushButton* cmdSW = nullptr;
    QPushButton* cmdSL = nullptr;
    QPushButton* cmdMaxPuntata = nullptr;
    QGroupBox* rg = nullptr;
    QButtonGroup* rgItems = nullptr;
    QCheckBox* chkFerma = nullptr;

    // Contact strip
    QFrame* Panel10 = nullptr;
    quintaro::ui::LinkLabel* Label19 = nullptr;
};
