#pragma once
// The reprint dialog (input mode 19, empty sale only): the sales stored in the local sale tables,
// narrowed by a search text, and the receipt of the chosen sale printed again as the whole bill.
#include "untBase.h"

#include "LocalTables.h"
#include "ReceiptLayout.h"

#include <functional>
#include <memory>
#include <vector>

namespace Ui { class TfrmPrintBill; }
namespace qpos { class LocalDatabase; class MemTable; }
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QToolButton;

class TfrmPrintBill : public TfrmBase {
    Q_OBJECT
public:
    // What the reprint needs from the sales screen.
    struct Screen {
        std::function<void()> resetSale;                        // a fresh empty sale (IniMyFlag, ClearSaleTemp)
        std::function<ReceiptSale()> currentSale;               // the sale as the receipt reads it
        std::function<void(const ReceiptSale&)> printBill;      // the whole-bill receipt
    };
    TfrmPrintBill(qpos::LocalDatabase& db, const qpos::MemTable& goods, Screen screen, QWidget* parent = nullptr);
    ~TfrmPrintBill() override;

    QTableView* DBGrdM() const;
    QTableView* DBGrdD() const;
    QLineEdit* edtNO() const;
    QToolButton* sbtnLocate() const;
    QPushButton* btnPrint() const;
    // The master rows listed now.
    const std::vector<RetailMRow>& listed() const { return m_listed; }

    void sbtnLocateClick();
    void btnPrintClick();

protected:
    bool FormKeyPress(QKeyEvent* event) override;
    void FormFirstShow() override;

private:
    void FormActivate();
    void showMaster(std::vector<RetailMRow> rows);
    void showDetail();
    int currentMasterRow() const;

    std::unique_ptr<Ui::TfrmPrintBill> m_ui;
    qpos::LocalDatabase& m_db;
    const qpos::MemTable& m_goods;
    Screen m_screen;
    QStandardItemModel* m_master = nullptr;
    QStandardItemModel* m_detail = nullptr;
    std::vector<RetailMRow> m_all;
    std::vector<RetailMRow> m_listed;
    QString F_SheetNo;
};
