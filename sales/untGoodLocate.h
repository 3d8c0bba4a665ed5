#pragma once
// The goods search (F5 in the barcode mode): the goods-class tree and a search text over the local
// goods copy. Choosing a goods hands its number to the sales screen, which adds it exactly as if it
// had been scanned. Esc closes; Enter does not move the focus here.
#include "untBase.h"

#include <functional>
#include <memory>
#include <vector>

namespace Ui { class TFrmGoodLocate; }
namespace qpos { class MemTable; }
class GoodsListModel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTreeWidget;

class TFrmGoodLocate : public TfrmBase {
    Q_OBJECT
public:
    struct Sources {
        const qpos::MemTable& goods;          // the local goods copy
        const qpos::MemTable& localClasses;   // the local class copy, used offline
        bool online = false;                  // read the classes from the server
        std::function<void()> goOffline;      // the server class query failed
        std::function<void(const QString& goodsNo)> chosen;   // told of the chosen goods before closing
    };
    explicit TFrmGoodLocate(Sources sources, QWidget* parent = nullptr);
    ~TFrmGoodLocate() override;

    QTreeWidget* treGoodClass() const;
    QLineEdit* edtLocateText() const;
    QPushButton* btnLocate() const;
    QPushButton* btnSelect() const;
    QTableView* grdGoods() const;
    const GoodsListModel& goodsList() const { return *m_goodsList; }

    // The statement of the server's class list.
    static const QString ClassQuery;

    void btnLocateClick();
    void btnSelectClick();
    void treGoodClassChange();

protected:
    bool FormKeyPress(QKeyEvent* event) override;
    void FormFirstShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormActivate();
    void showClasses(const qpos::MemTable& classes);
    void showGoods(std::vector<int> rows);

    std::unique_ptr<Ui::TFrmGoodLocate> m_ui;
    Sources m_sources;
    GoodsListModel* m_goodsList = nullptr;
};
