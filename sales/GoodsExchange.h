#pragma once
// The exchange of one returned item for one new item, recorded as two sales of their own: the
// returned goods as a return (sell way "B") and the new goods as a sale ("A"), each under its own
// time-stamp number, the sale's later than the return's. Online both go to the back office in one
// server transaction; offline their four rows are stored locally in one local transaction, unsent,
// for the deferred upload. The current sale is never touched.
#include <QDateTime>
#include <QString>

#include <stdexcept>

namespace qpos { class LocalDatabase; }
class SaleUploadLink;
class TStoredProc;

// A price field that is not a number, or a quantity field that is not a whole number.
class ExchangeInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The six fields of the exchange dialog as typed.
struct ExchangeFields {
    QString scode, sprice, snum;   // the returned goods
    QString dcode, dprice, dnum;   // the new goods
};

// The computed fields the dialog shows: both amounts and the difference line.
struct ExchangeAmounts {
    QString ssum;
    QString dsum;
    QString chae;   // "差价为：" and the returned amount less the new one
};

// One half of an exchange, as stored and sent.
struct ExchangeHalf {
    QString flowNo;
    QString sellWay;
    QString code;     // the code as typed, not the goods number it was found under
    double price = 0;
    double qty = 0;
    double amount = 0;
    QDateTime date;
};

namespace goods_exchange {

// The shortest decimal text of a value with up to 15 significant digits, no grouping ("7", "3.5").
QString generalText(double value);
// A price field's value; throws ExchangeInputError when it is not a number the back office can store
// (fitsStoredColumn).
double priceValue(const QString& text);
// A quantity field's value; throws ExchangeInputError when it is not a whole number the back office
// can store.
double quantityValue(const QString& text);
// The amounts and the difference for the four number fields; throws ExchangeInputError, also for an
// amount the back office cannot store.
ExchangeAmounts amounts(const ExchangeFields& fields);

} // namespace goods_exchange

class GoodsExchange {
public:
    // Checks all six fields: both codes not blank (after trimming), prices numbers, quantities whole
    // numbers. False when a code is blank (nothing to record); throws ExchangeInputError for a
    // number field that is wrong. Nothing is written either way.
    static bool check(const ExchangeFields& fields);

    // The two halves with their numbers and times: the return's number first, then a later one.
    // Values from the station state: BranchNo, CashierID, PosNo. `fields` must have passed check().
    explicit GoodsExchange(const ExchangeFields& fields);

    const ExchangeHalf& returned() const { return m_return; }
    const ExchangeHalf& taken() const { return m_sale; }

    // The four procedure calls in one server transaction: the return's master and line, then the
    // sale's. A failing call rolls the transaction back and is thrown: nothing stays on the server.
    void recordOnServer(TStoredProc& masterProc, TStoredProc& lineProc, SaleUploadLink& link) const;
    // The four rows (RetailM, RetailD of the return, then of the sale) in one local transaction,
    // unsent. A failure rolls it back and is thrown: nothing stays.
    void recordLocally(qpos::LocalDatabase& local) const;

private:
    static ExchangeHalf half(const QString& flowNo, const QString& sellWay, const QString& code,
                             const QString& price, const QString& qty);

    ExchangeHalf m_return;
    ExchangeHalf m_sale;
};
