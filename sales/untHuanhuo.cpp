/*
 * Takes an exchange from typing to recording. Enter in a code field looks up the price, on the
 * server while linked and otherwise in the local copies, and each edit of a price or quantity
 * recomputes the amounts. OK checks the typed fields, records them by the path that IsLinked
 * selects and closes. A server failure switches the station offline through the screen's callback,
 * so the next attempt takes the local path. Once m_recorded is set, OK can only close the dialog.
 */
#include "untHuanhuo.h"
#include "ui_untHuanhuo.h"

#include "GoodsInfo.h"
#include "GoodsLookup.h"
#include "LocalDatabase.h"
#include "PrinterPort.h"
#include "ProgramExit.h"
#include "SaleRecord.h"
#include "ServerCalls.h"
#include "ServerConnection.h"
#include "ServerThreadLink.h"
#include "Services.h"
#include "StationConfig.h"
#include "StationApplication.h"
#include "untConstant.h"
#include "untGlobal.h"
#include "untMainDM.h"

#include <QKeyEvent>

using goods_exchange::generalText;

TfrmHuanhuo::TfrmHuanhuo(TMainDM& dm, Screen screen, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TfrmHuanhuo>()), m_dm(dm), m_screen(std::move(screen))
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    for (QLineEdit* field : {m_ui->scode, m_ui->sprice, m_ui->snum, m_ui->dcode, m_ui->dprice, m_ui->dnum})
        field->installEventFilter(this);
    // textEdited reports typing but not setText, so lookUp has to call smoney itself after it
    // fills in a price.
    for (QLineEdit* field : {m_ui->sprice, m_ui->snum, m_ui->dprice, m_ui->dnum})
        connect(field, &QLineEdit::textEdited, this, &TfrmHuanhuo::smoney);
    // Enter in a field is the field's own; only a focused button takes it.
    for (QPushButton* button : {m_ui->BitBtn1, m_ui->BitBtn2})
        button->setDefault(false);
    connect(m_ui->BitBtn1, &QPushButton::clicked, this, &TfrmHuanhuo::BitBtn1Click);
    connect(m_ui->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    m_ui->scode->setFocus();
}

TfrmHuanhuo::~TfrmHuanhuo() = default;

QLineEdit* TfrmHuanhuo::scode() const { return m_ui->scode; }
QLineEdit* TfrmHuanhuo::sprice() const { return m_ui->sprice; }
QLineEdit* TfrmHuanhuo::dcode() const { return m_ui->dcode; }
QLineEdit* TfrmHuanhuo::dprice() const { return m_ui->dprice; }

ExchangeFields TfrmHuanhuo::fields() const
{
    return {m_ui->scode->text(), m_ui->sprice->text(), m_ui->snum->text(),
            m_ui->dcode->text(), m_ui->dprice->text(), m_ui->dnum->text()};
}

bool TfrmHuanhuo::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    // Only Enter is taken over, from the main keys or the keypad. It walks scode, sprice, snum,
    // dcode, dprice, dnum and then the OK button; the two code fields move on only when their
    // lookup finds a price.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return QDialog::eventFilter(watched, event);
    if (watched == m_ui->scode)
        scodeKeyDown();
    else if (watched == m_ui->dcode)
        dcodeKeyDown();
    else if (watched == m_ui->sprice)
        m_ui->snum->setFocus();
    else if (watched == m_ui->snum)
        m_ui->dcode->setFocus();
    else if (watched == m_ui->dprice)
        m_ui->dnum->setFocus();
    else if (watched == m_ui->dnum)
        m_ui->BitBtn1->setFocus();
    // Enter stops here even when a lookup failed; passed on, it could reach the dialog's own Enter
    // handling.
    return true;
}

void TfrmHuanhuo::showError(const QString& text)
{
    ShowMsg(text, qpos::PromptIcon::Stop, qpos::PromptButtons::Ok, this, ApplicationTitle);
}

void TfrmHuanhuo::showStoreFailure(const QString& text)
{
    qpos::services().prompter->alarm(this, ApplicationTitle, text);
}

void TfrmHuanhuo::smoney()
{
    try {
        // The three texts are computed together before the first label is set, so bad input cannot
        // leave the labels half updated.
        const ExchangeAmounts amounts = goods_exchange::amounts(fields());
        m_ui->ssum->setText(amounts.ssum);
        m_ui->dsum->setText(amounts.dsum);
        m_ui->Label7->setText(amounts.chae);
    } catch (const ExchangeInputError& e) {
        // The amounts keep their last values.
        showError(QString::fromUtf8(e.what()));
    }
}

// Asks twice within one job on the server thread: first whether the number exists, then for its
// price. The first query is what tells an unknown goods from one whose price is zero; only the
// unknown one comes back as an empty text.
QString TfrmHuanhuo::priceOnServer(const QString& code)
{
    // Only the goods number itself is searched on the server, a customer waiting.
    const QVariantList params{code};
    const std::optional<double> price = qpos::onServerThread(m_dm.ADOCnServer, [&]() -> std::optional<double> {
        const QString goodsNo = GetLookupValue(
            QStringLiteral("select JvdMercherdiseNo from JvdBasicMercherdise where JvdMercherdiseNo = ?"), params,
            QStringLiteral("JvdMercherdiseNo"), QStringLiteral("STRING")).toString();
        if (goodsNo.isEmpty())
            return std::nullopt;
        return GetLookupValue(QStringLiteral("select JvdSalePrice from JvdBasicMercherdise where JvdMercherdiseNo = ?"),
                              params, QStringLiteral("JvdSalePrice"), QStringLiteral("FLOAT")).toDouble();
    }, SaleCallDeadline());
    return price ? generalText(*price) : QString();
}

QString TfrmHuanhuo::priceInCopies(const QString& code) const
{
    // A record of its own: the dialog never touches the sale being rung up.
    TGoodsInfo goods;
    TGoodsLookup(m_dm).FindGoodsLocal(BranchNo, code, QStringLiteral("barcode"), 1, goods);
    // The record starts empty, so a goods number still empty after the search means that nothing
    // was found.
    return goods.JvdMercherdiseNo.isEmpty() ? QString() : generalText(goods.JvdSalePrice);
}

void TfrmHuanhuo::lookUp(QLineEdit* code, QLineEdit* price)
{
    const QString typed = code->text();
    if (typed.isEmpty())
        return;
    QString found;
    // A copy of the link state, because goOffline changes the global during the lookup. It ends up
    // telling which source gave the answer, and that decides the message for an unknown goods.
    bool fromServer = IsLinked;
    if (fromServer) {
        try {
            found = priceOnServer(typed);
        } catch (const qpos::ServerError&) {
            // The link is gone: offline like every failing call, and the copies answer.
            m_screen.goOffline();
            fromServer = false;
        }
    }
    if (!fromServer) {
        try {
            found = priceInCopies(typed);
        } catch (const std::exception& e) {
            // A copy that cannot answer (a missing column, a daily window that is no time of day).
            showError(QString::fromUtf8(e.what()));
            return;
        }
    }
    if (found.isEmpty()) {
        if (fromServer)
            ShowMsg(QStringLiteral("没有这个商品请重新输入！"), qpos::PromptIcon::Warning, qpos::PromptButtons::Ok, this,
                    ApplicationTitle);
        else
            ShowMsg(64936, {}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, this);
        // The rejected code is selected so that the next scan or typing replaces it instead of
        // being appended.
        code->selectAll();
        code->setFocus();
        return;
    }
    price->setText(found);
    smoney();
    price->setFocus();
}

ExchangeSlipFields TfrmHuanhuo::slipFields() const
{
    return {m_ui->scode->text(), m_ui->sprice->text(), m_ui->snum->text(), m_ui->ssum->text(),
            m_ui->dcode->text(), m_ui->dprice->text(), m_ui->dnum->text(), m_ui->dsum->text(),
            m_ui->Label7->text()};
}

void TfrmHuanhuo::BitBtn1Click()
{
    // The exchange is already stored, so a further OK must not store it twice.
    if (m_recorded) {
        accept();
        return;
    }
    // The fields are read once, so the values that were checked are the very values recorded.
    const ExchangeFields typed = fields();
    try {
        // A false result ends the attempt without a message from here; unreadable input arrives as
        // an exception and is shown.
        if (!GoodsExchange::check(typed))
            return;
    } catch (const ExchangeInputError& e) {
        showError(QString::fromUtf8(e.what()));
        return;
    }
    // The slip shows the amounts of the fields as recorded.
    smoney();
    const GoodsExchange exchange(typed);
    if (IsLinked) {
        try {
            // One deadline value serves both the binding of the procedures and the link used for
            // recording.
            const std::chrono::milliseconds deadline = SaleCallDeadline();
            BindSaleProcsOnServerThread(m_dm.spInsertM, m_dm.spInsertD, m_dm.ADOCnServer, deadline);
            ServerThreadLink link(m_dm.ADOCnServer, deadline);
            exchange.recordOnServer(m_dm.spInsertM, m_dm.spInsertD, link);
        } catch (const qpos::ServerError& e) {
            // Rolled back: nothing is on the server. Offline now, a second OK stores it locally.
            m_screen.goOffline();
            showError(QStringLiteral("换货未能记录到服务器：") + e.cashierText());
            return;
        } catch (const std::exception& e) {
            // Unlike a ServerError, this failure leaves the station online, so the next OK tries
            // the server again.
            showError(QStringLiteral("换货未能记录到服务器：") + QString::fromUtf8(e.what()));
            return;
        }
        // Set before printing: a printer failure must not leave the exchange open to being
        // recorded a second time.
        m_recorded = true;
        try {
            m_screen.printSlip(slipFields());
        } catch (const PrinterError& e) {
            // The exchange stands; only its slip is missing.
            showError(QString::fromUtf8(e.what()));
        }
    } else {
        try {
            // The offline path stores the exchange without calling printSlip.
            exchange.recordLocally(*m_dm.ADOCnLocal);
        } catch (const qpos::LocalDbError& e) {
            // Rolled back: nothing is stored, OK may try again.
            showStoreFailure(qpos::localFailureText(e));
            return;
        } catch (const std::exception& e) {
            // Rolled back: nothing is stored, OK may try again.
            showStoreFailure(QString::fromUtf8(e.what()));
            return;
        }
        m_recorded = true;
    }
    accept();
}
