#pragma once
// The suspended-sale dialog: lists the sales put aside (newest first) with the lines of the one
// selected, takes the selected sale back into the current (empty) sale, or clears them all. The
// moves themselves are SuspendedSales'; the sales screen is told of a recalled sale to show and
// print it.
#include "SuspendedSales.h"
#include "untBase.h"

#include <functional>
#include <memory>

namespace Ui { class TFrmHung; }
class QStandardItemModel;

class TFrmHung : public TfrmBase {
    Q_OBJECT
public:
    // `recalled` runs after a sale was taken back, before the dialog's notice (the screen reloads,
    // recounts and prints the recalled lines there).
    TFrmHung(SuspendedSales& sales, std::function<void()> recalled, QWidget* parent = nullptr);
    ~TFrmHung() override;

    Ui::TFrmHung* ui() const { return m_ui.get(); }
    // The flow number of the selected suspended sale; empty when the list is empty.
    QString selectedFlowNo() const;

    void FormActivate();
    void btnOkClick();
    void btnClearClick();
    void btnCancelClick();

protected:
    void FormFirstShow() override;
    bool FormKeyPress(QKeyEvent* event) override;

private:
    void DBGrdMKeyPress(QKeyEvent* event);
    void showLinesOfSelected();

    std::unique_ptr<Ui::TFrmHung> m_ui;
    SuspendedSales& m_sales;
    std::function<void()> m_recalled;
    QStandardItemModel* m_list;
    QStandardItemModel* m_lines;
};

// The hang-up key with an empty sale and suspended sales: the dialog over the sales screen, modal.
void ShowHungDialog();
