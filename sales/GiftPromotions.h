#pragma once
// Gift promotions: every `sale_qty` units of a promoted goods on one sale line earn one set of the
// rule's gifts. At the checkout key the rules the sale met (Retail_Present) and its lines (RetailTemp)
// become the gift lines of the sale (curPresent), at zero money; the receipt, the checkout and the
// gift grid read them from there.
#include "LocalTables.h"

#include <vector>

namespace qpos { class LocalDatabase; class MemTable; }

class GiftPromotions {
public:
    // `goods`: the local copy of the goods table, for the gifts' names, classes and prices.
    explicit GiftPromotions(const qpos::MemTable& goods);

    // The gift lines of `lines` under `rules`, numbered from 1 in the order they are made. Each line
    // is judged by itself, against the first rule of its goods number (any case).
    std::vector<CurPresentRow> compute(const std::vector<RetailTempRow>& lines,
                                       const std::vector<RetailPresentRow>& rules) const;

    // ComputePresents: replaces every row of curPresent with the gift lines of the current sale, in
    // one local transaction. Returns how many there are.
    int rebuild(qpos::LocalDatabase& local) const;

private:
    struct Gift {
        QString goodsNo;
        double perSet = 1;
    };
    static std::vector<Gift> gifts(const RetailPresentRow& rule);
    CurPresentRow giftLine(const Gift& gift, long long sets, const RetailTempRow& line) const;

    const qpos::MemTable& m_goods;
};
