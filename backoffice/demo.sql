-- The demo shop: a small supermarket with a few hundred goods, cashiers, cards and promotions.
-- Loaded after schema.sql and functions.sql. Dates are relative to the day the demo is loaded, so
-- its special prices, gift rules and cards are in force whenever the demo starts.

-- Cashiers. Passwords are stored as hashes of today's work factor (made with
-- backoffice/demo-passwords.py); the plain demo passwords are: 01 / 1234 (all 26 rights), 02 / 2222
-- (plain cashier), 03 / 3333 (status 停用, cannot log in), A01 / 0000 (supervisor: every right but the
-- settings and the work mode).
insert into JvdPosCasherInfo (JvdCashID, JvdCashName, JvdCashPass, JvdCashDegree, JvdCashStatus, JvdBranchNo, JvdCashMemo) values
  ('01',  '张丽', 'pbkdf2-sha256-verifier$600000$2veVmLCh+yJId97PCVbHAg==$9FegzNRdABLbTh/UdaqD9T/bdfqmXp1dN5u2r/i4Xug=',
          '11111111111111111111111111', '正常', '01', '店长'),
  ('02',  '王芳', 'pbkdf2-sha256-verifier$600000$YKA9AdsCfAplv1Sxc4V7vg==$n1+li3x3dh3VRWlHDcuuaeQNlYQ7mly6OwhZyEyisnQ=',
          '00000000110000001000100000', '正常', '01', '收银员'),
  ('03',  '李强', 'pbkdf2-sha256-verifier$600000$dqhmbgEx/fUjQc5P01zi2g==$dmfncR5WFtzkRPjFNEIp5YfiS0Mx/EyaIdaSTY1HrlY=',
          '00000000110000001000100000', '停用', '01', '已离职'),
  ('A01', '赵敏', 'pbkdf2-sha256-verifier$600000$f+dGlvxaXHuAE6FpG/nSEg==$PRZB/48BV+OUEKE8/79i1wLlYmGOej/q3OBB3dYfSlM=',
          '11111111111111111011111110', '正常', '01', '值班主管');

-- System variables (pos_message3 is deliberately absent: an empty closing line).
insert into JvdSysConfig (JvdSysVarID, JvdVarValue, JvdVarMemo) values
  ('pos_prn_title',          '惠民超市(演示店)',         '小票抬头'),
  ('pos_message0',           '谢谢惠顾，欢迎再次光临！', '小票结束语1'),
  ('pos_message1',           '请妥善保管购物小票',       '小票结束语2'),
  ('pos_message2',           '凭小票七日内可退换',       '小票结束语3'),
  ('pos_message4',           '会员积分请咨询服务台',     '小票结束语5'),
  ('pos_message5',           '',                         '小票结束语6'),
  ('pos_prn_footer',         '',                         '小票页脚'),
  ('pos_prn_option',         '101',                      '第三位为1时打印机台信息'),
  ('pos_tel',                '0571-88886666',            '电话'),
  ('pos_addr',               '演示市文一路100号',        '地址'),
  ('pos_PrintTel',           '1',                        '打印电话'),
  ('pos_PrintAddr',          '1',                        '打印地址'),
  ('VIPSaleMode',            '使用会员价',               '使用会员价 / 使用折扣'),
  ('pos_maxnumber',          '999',                      '单行最大数量'),
  ('forbidpack',             '个,瓶,包,盒,袋,听,支,罐', '数量不能为小数的单位'),
  ('pos_plu_freshno',        '2',                        '电子秤条码前缀'),
  ('is_allow_multi_payment', '1',                        '允许两种付款方式'),
  ('pos_JvdBranchNo',        '01',                       '本店机构号'),
  ('pos_load_vip',           '1',                        '登录时复制会员卡表');

insert into JvdBasicCoin (JvdCoinNo, JvdCoinName, JvdCoinRate, JvdCoinSymbol) values
  ('RMB', '人民币', 1,      '¥'),
  ('HKD', '港币',   0.9200, 'HK$'),
  ('USD', '美元',   7.1800, '$');

insert into JvdBasicStore (JvdBranchNo, JvdBranchName, JvdBranchAddr, JvdBranchTel) values
  ('01',   '总店',     '演示市文一路100号', '0571-88886666'),
  ('0101', '总店仓库', '演示市文一路100号', '0571-88886667'),
  ('02',   '城东分店', '演示市东环路8号',   '0571-88880002');

-- Payment ways beside the fixed cash entry of the till; RMB is listed so that cash can be the
-- second way after a stored-value card.
insert into JvdBasicPay (JvdPayWay, JvdPayName, JvdPayMemo) values
  ('RMB', '现金',   null),
  ('CRD', '银行卡', null),
  ('SAV', '储值卡', '按卡余额限额'),
  ('CHK', '支票',   null);

insert into JvdPosCounterInfo (JvdCounterNo, JvdCounterName, JvdBranchNo) values
  ('01', '食品柜', '01'),
  ('02', '饮料柜', '01'),
  ('03', '百货柜', '01'),
  ('04', '生鲜柜', '01'),
  ('98', '服务台', '01');

insert into JvdPosTrader (JvdSaleID, JvdSaleName, JvdBranchNo, JvdSaleStatus) values
  ('001', '陈明', '01', '正常'),
  ('002', '周婷', '01', '正常'),
  ('003', '吴刚', '01', '正常'),
  ('004', '郑霞', '02', '正常');

-- Goods classes: two characters per level. Class 99 and its child are hidden (flag 1).
insert into JvdBasicClass (JvdMercherdiseClassNo, JvdMercherdiseClassName, JvdMercherdiseFlag) values
  ('01', '食品', 0),       ('0101', '饼干糕点', 0), ('0102', '糖果巧克力', 0), ('0103', '方便食品', 0),
  ('0104', '粮油调味', 0),
  ('02', '饮料酒水', 0),   ('0201', '碳酸饮料', 0), ('0202', '果汁茶饮', 0),   ('0203', '饮用水', 0),
  ('0204', '酒类', 0),
  ('03', '日用百货', 0),   ('0301', '洗护用品', 0), ('0302', '纸品家清', 0),   ('0303', '文具', 0),
  ('04', '生鲜', 0),       ('0401', '蔬菜', 0),     ('0402', '水果', 0),       ('0403', '肉禽', 0),
  ('98', '赠品', 0),
  ('99', '停用类别', 1),   ('9901', '停用子类', 1);

-- EAN-13 with its check digit, for the demo's barcodes.
create function pg_temp.ean13(p_twelve text) returns text
language sql immutable as $$
    select p_twelve || ((10 - (sum(substr(p_twelve, i, 1)::int * case when i % 2 = 0 then 3 else 1 end) % 10)) % 10)::text
      from generate_series(1, 12) as i
$$;

-- Packaged goods: 12 classes x 24 goods = 288, plain generic names (no brands). Each class has four
-- products, each with its own unit, size and price, in six kinds (flavour, colour, grade); a kind
-- adds a little to the price.
with leaf(n, class_no, counter, kinds, products, units, sizes, prices) as (values
  (1,  '0101', '01', array['原味','香草味','巧克力味','草莓味','芝麻味','椰子味'],
       array['夹心饼干','苏打饼干','蛋黄派','沙琪玛'], array['包','包','盒','袋'],
       array['200g','400g','12枚装','470g'], array[6.5, 9.9, 15.8, 12.9]),
  (2,  '0102', '01', array['原味','榛子','抹茶','水果','薄荷','酸奶'],
       array['牛奶巧克力','奶糖','硬糖','软糖'], array['块','袋','袋','袋'],
       array['100g','227g','200g','150g'], array[12.9, 15.9, 9.9, 8.9]),
  (3,  '0103', '01', array['红烧牛肉','老坛酸菜','香辣牛肉','鲜虾鱼板','番茄鸡蛋','麻辣排骨'],
       array['方便面','桶面','方便面五连包','自热米饭'], array['袋','桶','提','盒'],
       array['105g','120g','5×105g','375g'], array[3.5, 5.5, 14.9, 19.9]),
  (4,  '0104', '01', array['特级','一级','精选','经典','优质','臻选'],
       array['食用调和油','生抽酱油','陈醋','蚝油'], array['桶','瓶','瓶','瓶'],
       array['5L','500ml','500ml','700g'], array[69.9, 9.9, 7.5, 12.9]),
  (5,  '0201', '02', array['可乐味','柠檬味','橙味','青柠味','无糖可乐味','葡萄味'],
       array['汽水','汽水','汽水','苏打汽水'], array['听','瓶','瓶','瓶'],
       array['330ml','500ml','1.25L','450ml'], array[2.5, 3.0, 5.5, 4.0]),
  (6,  '0202', '02', array['橙子','苹果','葡萄','水蜜桃','芒果','柠檬'],
       array['果汁饮料','纯果汁','果茶','果汁'], array['瓶','盒','瓶','瓶'],
       array['450ml','1L','500ml','1.5L'], array[4.5, 12.0, 4.0, 9.9]),
  (7,  '0203', '02', array['优选','清泉','山泉','高山','深层','经典'],
       array['饮用纯净水','饮用天然水','饮用天然水','桶装饮用水'], array['瓶','瓶','瓶','桶'],
       array['550ml','550ml','1.5L','5L'], array[1.5, 2.0, 3.5, 9.9]),
  (8,  '0204', '02', array['经典','特制','窖藏','精选','陈酿','醇香'],
       array['啤酒','啤酒','干红葡萄酒','黄酒'], array['听','瓶','瓶','瓶'],
       array['500ml','640ml','750ml','500ml'], array[4.5, 5.5, 68.0, 12.0]),
  (9,  '0301', '03', array['清爽','滋润','草本','柠檬','薰衣草','绿茶'],
       array['洗发水','沐浴露','牙膏','护手霜'], array['瓶','瓶','支','支'],
       array['400ml','750ml','120g','50g'], array[29.9, 35.9, 9.9, 12.9]),
  (10, '0302', '03', array['无香','清香','柠檬','绿茶','薰衣草','经济装'],
       array['抽纸','卷纸','洗衣液','洗洁精'], array['提','提','瓶','瓶'],
       array['3包','10卷','2kg','1.1kg'], array[12.9, 25.9, 29.9, 9.9]),
  (11, '0303', '03', array['黑色','蓝色','红色','学生','办公','彩色'],
       array['中性笔','铅笔','笔记本','橡皮'], array['支','支','本','块'],
       array['0.5mm','HB','A5','单块'], array[2.0, 1.0, 6.5, 1.5]),
  (12, '0101', '01', array['原味','红豆','抹茶','椰蓉','蛋黄','芝麻'],
       array['面包','绿豆糕','肉松饼','月饼'], array['袋','盒','袋','盒'],
       array['90g','240g','200g','6枚装'], array[4.5, 15.8, 12.9, 58.0])
), goods as (
  select g.i, l.class_no, l.counter, (g.i - 1) / 12 as k, l.kinds, l.products, l.units, l.sizes, l.prices
    from generate_series(1, 288) as g(i)
    join leaf l on l.n = (g.i - 1) % 12 + 1
)
insert into JvdBasicMercherdise (
    JvdMercherdiseNo, JvdMercherdiseSecondNo, JvdMercherdiseName, JvdMercherdiseClassNo, JvdUnit_no,
    JvdMercherdiseSize, JvdProArea, JvdPrice, JvdWholesalePrice, JvdSalePrice, JvdStatus, JvdFreshOrNot,
    JvdMercherdiseCounter, JvdMajorSup, JvdChangeDate, JvdChangeUser, JvdBigMercherdiseNo, JvdBigInvolveQty,
    JvdBigParentPrice, JvdVipPrice)
select pg_temp.ean13('690' || lpad(i::text, 9, '0')),
       '1' || lpad(i::text, 5, '0'),
       kind || product,
       class_no,
       unit,
       size,
       (array['浙江','广东','上海','山东','福建','江苏'])[i % 6 + 1],
       round(price * 0.75, 2),
       round(price * 0.88, 2),
       price,
       '正常',
       '0',
       counter,
       'S' || lpad((i % 5 + 1)::text, 3, '0'),
       localtimestamp(0) - interval '30 days',
       '01',
       -- Drinks and water also sell by the case of 12: the case has a barcode of its own.
       case when class_no in ('0201', '0203') and k % 3 = 0 then pg_temp.ean13('691' || lpad(i::text, 9, '0')) end,
       case when class_no in ('0201', '0203') and k % 3 = 0 then 12 else 0 end,
       case when class_no in ('0201', '0203') and k % 3 = 0 then round(price * 12 * 0.9, 1) else 0 end,
       case when i % 5 = 0 then round(price * 0.9, 1) else 0 end
  from (
    select goods.*,
           kinds[k / 4 + 1] as kind,
           products[k % 4 + 1] as product,
           units[k % 4 + 1] as unit,
           sizes[k % 4 + 1] as size,
           round(prices[k % 4 + 1] * (1 + (k / 4) * 0.04), 1) as price
      from goods
  ) g;

-- Fresh goods, sold by weight with scale labels (prefix 2, six-digit goods code, amount in fen).
insert into JvdBasicMercherdise (
    JvdMercherdiseNo, JvdMercherdiseSecondNo, JvdMercherdiseName, JvdMercherdiseClassNo, JvdUnit_no,
    JvdMercherdiseSize, JvdProArea, JvdPrice, JvdWholesalePrice, JvdSalePrice, JvdStatus, JvdFreshOrNot,
    JvdMercherdiseCounter, JvdMajorSup, JvdVipPrice)
select '4000' || lpad(f.n::text, 2, '0'), 'F' || lpad(f.n::text, 3, '0'), f.name, f.class_no, '公斤',
       '散装', '本地', round(f.price * 0.7, 2), round(f.price * 0.85, 2), f.price, '正常', '1', '04', 'S006', 0
  from (values
    (1, '土豆', '0401', 3.98),  (2, '西红柿', '0401', 6.58),  (3, '黄瓜', '0401', 5.98),
    (4, '青椒', '0401', 7.98),  (5, '大白菜', '0401', 2.58),  (6, '胡萝卜', '0401', 3.58),
    (7, '芹菜', '0401', 5.28),  (8, '苹果', '0402', 12.80), (9, '香蕉', '0402', 6.98),
    (10, '脐橙', '0402', 9.90),     (11, '雪梨', '0402', 7.50),     (12, '葡萄', '0402', 15.80),
    (13, '西瓜', '0402', 3.98), (14, '草莓', '0402', 39.80), (15, '猪里脊', '0403', 32.80),
    (16, '牛腱子', '0403', 79.80), (17, '鸡胸肉', '0403', 19.80), (18, '猪小排', '0403', 45.80),
    (19, '鸡翅中', '0403', 42.80), (20, '五花肉', '0403', 29.80)
  ) as f(n, name, class_no, price);

-- Gifts of the promotions.
insert into JvdBasicMercherdise (
    JvdMercherdiseNo, JvdMercherdiseSecondNo, JvdMercherdiseName, JvdMercherdiseClassNo, JvdUnit_no,
    JvdMercherdiseSize, JvdPrice, JvdSalePrice, JvdStatus, JvdMercherdiseCounter, JvdMajorSup)
values
  (pg_temp.ean13('690999000001'), 'G001', '环保购物袋', '98', '个', '大号', 1.20, 3.00, '正常', '98', 'S001'),
  (pg_temp.ean13('690999000002'), 'G002', '精美水杯',   '98', '个', '350ml', 6.00, 15.00, '正常', '98', 'S001'),
  (pg_temp.ean13('690999000003'), 'G003', '便携纸巾',   '98', '包', '10抽', 0.50, 1.50, '正常', '98', 'S001');

-- Second barcodes: every tenth packaged goods has one more barcode.
insert into JvdBasicMultiCode (JvdSecondNo, JvdMercherdiseNo)
select pg_temp.ean13('692' || lpad(i::text, 9, '0')), pg_temp.ean13('690' || lpad(i::text, 9, '0'))
  from generate_series(10, 288, 10) as i;

-- Special prices at branch 01: a dozen goods for the coming month, one only from 08:00 to 20:00
-- each day, one that has ended.
insert into JvdPosSpecialPrice (JvdBranchNo, JvdMercherdiseNo, JvdSPtype, JvdSPprice, JvdBeginDate, JvdEndDate,
                                JvdStartTime, JvdEndTime, JvdJvdMemo3)
select '01', m.JvdMercherdiseNo, '0', round(m.JvdSalePrice * 0.8, 1),
       current_date - 10, current_date + 30, '00:00:00', '23:59:59', '月度特价'
  from JvdBasicMercherdise m
 where m.JvdMercherdiseNo in (select pg_temp.ean13('690' || lpad(i::text, 9, '0')) from generate_series(3, 36, 3) as i);

insert into JvdPosSpecialPrice (JvdBranchNo, JvdMercherdiseNo, JvdSPtype, JvdSPprice, JvdBeginDate, JvdEndDate,
                                JvdStartTime, JvdEndTime, JvdJvdMemo3)
values
  ('01', pg_temp.ean13('690000000040'), '0', 1.0, current_date - 1, current_date + 60, '08:00:00', '20:00:00', 'pe 时段特价'),
  ('01', pg_temp.ean13('690000000041'), '0', 1.0, current_date - 60, current_date - 30, '00:00:00', '23:59:59', '已结束'),
  ('01', '400001', '0', 2.98, current_date - 3, current_date + 7, '00:00:00', '23:59:59', '生鲜特价'),
  ('02', pg_temp.ean13('690000000003'), '0', 0.5, current_date - 10, current_date + 30, '00:00:00', '23:59:59', '分店特价');

-- Gift rules at branch 01: buy 2 get a shopping bag; buy 3 get a cup and two packs of tissues.
insert into JvdPosSpecialPrice (JvdBranchNo, JvdMercherdiseNo, JvdSPtype, JvdSPprice, JvdPresentStdDate,
                                JvdPresentEndDate, JvdPresentMercherdise, JvdPresentQty, JvdPresentAmt,
                                JvdSaleQQty, JvdJvdMemo3)
values
  ('01', pg_temp.ean13('690000000005'), '3', 0, current_date - 5, current_date + 60,
         pg_temp.ean13('690999000001'), '1', '0', 2, '买二送购物袋'),
  ('01', pg_temp.ean13('690000000008'), '3', 0, current_date - 5, current_date + 60,
         pg_temp.ean13('690999000002') || '/' || pg_temp.ean13('690999000003'), '1/2', '0', 3, '买三送水杯和纸巾');

-- Member-card types and cards: 50 cards, card 88000007 blocked, 88000013 expired yesterday,
-- 88000019 valid from tomorrow.
insert into JvdPosVipCardlx (JvdTypeID, JvdTypeName, JvdBasicDiscount) values
  ('A', '金卡', 0.9000),
  ('B', '银卡', 0.9500),
  ('C', '普通卡', 0.9800);

insert into JvdPosVipCard (JvdSaveCardID, JvdCardType, JvdVipTax, JvdCardStatus, JvdVipStartDate, JvdVipEndDate,
                           JvdVipName, JvdVipTel)
select '8800' || lpad(i::text, 4, '0'),
       (array['A', 'B', 'C'])[i % 3 + 1],
       0,
       case when i = 7 then 1 else 0 end,
       case when i = 19 then current_date + 1 else current_date - 365 end,
       case when i = 13 then current_date - 1 else current_date + 365 end,
       (array['刘','陈','杨','黄','孙','马','朱','胡','林','郭'])[i % 10 + 1] || (array['先生','女士'])[i % 2 + 1],
       '1380000' || lpad(i::text, 4, '0')
  from generate_series(1, 50) as i;

-- Points at branch 01 for the first thirty cards.
insert into JvdPosScore (JvdSaveCardID, JvdBranchNo, JvdVipHaAmount, JvdVipCurrentAmount)
select '8800' || lpad(i::text, 4, '0'), '01', (i * 137) % 5000, (i * 29) % 300
  from generate_series(1, 30) as i;

-- Stored-value cards: one with a balance, one empty, one blocked, one expired.
insert into JvdPosSaveCard (JvdSaveCardID, JvdCardStatus, JvdCardBeginDate, JvdCardEndDate, JvdDualAmt, JvdCardOwner) values
  ('9900000001', 1, current_date - 100, current_date + 265, 500.0000, '刘先生'),
  ('9900000002', 1, current_date - 100, current_date + 265, 0.0000,   '陈女士'),
  ('9900000003', 0, current_date - 100, current_date + 265, 80.0000,  '杨先生'),
  ('9900000004', 1, current_date - 400, current_date - 35,  120.0000, '黄女士');

-- The value-added gift: after a sale of 100 or more, 5 more buys the cup worth 15.
insert into JvdSysSalePromote (JvdPermitSend, JvdSpilth, JvdShouldPlus, JvdMercherdiseSend, JvdMercherdiseName,
                               JvdMercherdisePrice, JvdPromoteMemo)
values (true, 100, 5, pg_temp.ean13('690999000002'), '精美水杯', 15, '满100加5元换购');
