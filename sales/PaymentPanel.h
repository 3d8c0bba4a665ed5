#pragma once
// The payment panel pnlCheck of the sales screen: its two lists and two amount fields forward their
// keys, choices and focus changes to PaymentEntry, and show what it decides. The screen hands in what
// a payment calls out to (checkout, the customer display, the barcode mode, the stored-value card).
#include "PaymentEntry.h"

#include <QObject>
#include <QPointer>

#include <functional>

class CurrentSale;
class QAbstractItemView;
class QComboBox;
class QLineEdit;
class QWidget;
namespace Ui { class TfrmMain; }

struct PaymentCallOuts {
    std::function<void(int chkMode)> checkOut;
    std::function<void()> showOnCustomerDisplay;
    std::function<void()> setBarcodeMode;
    std::function<void()> chooseSaveCard;
};

class PaymentPanel final : public QObject, private payment::PaymentView {
    Q_OBJECT
public:
    PaymentPanel(Ui::TfrmMain& ui, CurrentSale& sale, PaymentCallOuts callOuts, QObject* parent = nullptr);

    payment::PaymentEntry& entry() { return m_entry; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* field(payment::Field field) const;
    QComboBox* list(payment::List list) const;
    bool amountKey(payment::Field field, QEvent* event);
    bool listKey(payment::List list, QEvent* event);
    // A key in a list while it is dropped down (its popup has the keyboard).
    bool droppedListKey(payment::List list, QEvent* event);

    // PaymentView
    QString amountText(payment::Field field) const override;
    int amountCaret(payment::Field field) const override;
    bool amountWhollySelected(payment::Field field) const override;
    void setAmountText(payment::Field field, const QString& text, int caret) override;
    void selectAmount(payment::Field field) override;
    void focusAmount(payment::Field field) override;
    void showWays(payment::List list, const std::vector<payment::PaymentWay>& ways) override;
    int currentWay(payment::List list) const override;
    void selectWay(payment::List list, int index) override;
    void openList(payment::List list) override;
    bool panelVisible() const override;
    void setSecondWayVisible(bool visible) override;
    void disablePanel() override;
    void closePanel() override;
    void checkOut(int chkMode) override;
    void showOnCustomerDisplay() override;
    void setBarcodeMode() override;
    void chooseSaveCard() override;
    void releaseMouseClip() override;

    Ui::TfrmMain& m_ui;
    PaymentCallOuts m_callOuts;
    payment::PaymentEntry m_entry;
    // The entries of each list as its drop-down shows them.
    QAbstractItemView* m_droppedView[2] = {nullptr, nullptr};
    // A list to drop down once the screen has the keyboard again.
    QPointer<QComboBox> m_dropWhenActive;
};
