-- A large back office for the login benchmark, all made with generate_series so every run gets the
-- same shop. At scale 1: 300,000 goods, 500,000 member cards, 100,000 second barcodes, 20,000
-- special prices and gift rules, 1,000 cashiers; at every scale 1,980 classes and the small tables.
--
-- Run into an empty database made from qpos_template:
--   psql -v ON_ERROR_STOP=1 -v scale=1 -v cashier_hash='pbkdf2-sha256-verifier$...' -d DB -f generate_backoffice.sql
-- cashier_hash is the stored password of every cashier: the back office keeps hashes only, and the
-- login must not spend its time hashing plain passwords that a real shop would not have.

\set ON_ERROR_STOP 1
set client_min_messages = warning;

-- The row counts of the scaled tables.
select round(300000 * :scale)::int as goods, round(500000 * :scale)::int as cards,
       round(100000 * :scale)::int as multicodes, round(18000 * :scale)::int as specials,
       round(2000 * :scale)::int as gifts, round(1000 * :scale)::int as cashiers
\gset

begin;

-- System variables, as a shop sets them.
insert into JvdSysConfig (JvdSysVarID, JvdVarValue, JvdVarMemo) values
    ('pos_prn_title', '快乐生活超市', '小票标题'),
    ('pos_prn_footer', '谢谢惠顾，欢迎再次光临', '小票页脚'),
    ('pos_prn_option', '101', '打印选项'),
    ('pos_tel', '021-55550123', '电话'),
    ('pos_addr', '上海市浦东新区世纪大道1号', '地址'),
    ('pos_PrintTel', '1', null),
    ('pos_PrintAddr', '1', null),
    ('pos_message0', '请保留小票作为退换凭证', null),
    ('pos_message1', '生鲜商品恕不退换', null),
    ('pos_message2', '会员消费可积分', null),
    ('pos_message3', '营业时间 8:00-22:00', null),
    ('pos_message4', '', null),
    ('pos_message5', '', null),
    ('VIPSaleMode', '使用会员价', null),
    ('pos_maxnumber', '9999', null),
    ('forbidpack', '个瓶包盒', null),
    ('pos_plu_freshno', '22', null),
    ('is_allow_multi_payment', '1', null),
    ('pos_JvdBranchNo', '01', null),
    ('pos_load_vip', '1', '登录时下载会员卡');
insert into JvdSysConfig (JvdSysVarID, JvdVarValue, JvdVarMemo)
select 'bo_option_' || i, (i % 7)::text, '后台选项' || i from generate_series(1, 200) as i;

insert into JvdBasicCoin (JvdCoinNo, JvdCoinName, JvdCoinRate, JvdCoinSymbol) values
    ('RMB', '人民币', 1, '¥'), ('HKD', '港币', 0.9200, 'HK$'), ('USD', '美元', 7.1000, '$');

insert into JvdBasicStore (JvdBranchNo, JvdBranchName, JvdBranchAddr, JvdBranchTel, JvdBranchFlag)
select lpad(i::text, 2, '0'), '第' || i || '分店', '上海市第' || i || '街道' || (i * 11) || '号',
       '021-5555' || lpad(i::text, 4, '0'), 0
from generate_series(1, 20) as i;

insert into JvdBasicPay (JvdPayWay, JvdPayName, JvdPayMemo) values
    ('RMB', '现金', null), ('SAV', '储值卡', null), ('CRD', '银行卡', null), ('CHK', '支票', null),
    ('WX', '微信支付', null), ('ZFB', '支付宝', null), ('HK', '港币', null), ('USD', '美元', null);

-- Classes: 20 departments of 99 groups each, two characters per level; group 50 of every department hidden.
insert into JvdBasicClass (JvdMercherdiseClassNo, JvdMercherdiseClassName, JvdMercherdiseFlag)
select lpad(d::text, 2, '0'),
       (array['食品','饮料','酒水','日化','家电','服装','鞋帽','文具','玩具','生鲜',
              '粮油','调味','冷冻','烘焙','母婴','家居','厨具','五金','图书','宠物'])[d],
       0
from generate_series(1, 20) as d;
insert into JvdBasicClass (JvdMercherdiseClassNo, JvdMercherdiseClassName, JvdMercherdiseFlag)
select lpad(d::text, 2, '0') || lpad(g::text, 2, '0'),
       (array['食品','饮料','酒水','日化','家电','服装','鞋帽','文具','玩具','生鲜',
              '粮油','调味','冷冻','烘焙','母婴','家居','厨具','五金','图书','宠物'])[d] || '类' || g,
       case when (d * 100 + g) % 50 = 0 then 1 else 0 end
from generate_series(1, 20) as d, generate_series(1, 99) as g;

-- Goods: 13-digit goods numbers, Chinese names from a few word lists, every tenth with a package
-- barcode, every fifth with a member price.
insert into JvdBasicMercherdise (
    JvdMercherdiseNo, JvdMercherdiseSecondNo, JvdMercherdiseName, JvdMercherdiseSecondName,
    JvdMercherdiseClassNo, JvdMercherdiseBrand, JvdMercherdiseBrandname, JvdUnit_no, JvdMercherdiseSize,
    JvdProArea, JvdPrice, JvdWholesalePrice, JvdSalePrice, JvdMergeStatus, JvdStatus, JvdBasicDisplay_flag,
    JvdPsCycle, JvdSEcycle, JvdAutoFlag, JvdDis, JvdBasicDirect, JvdChangePrice, JvdLoseRate, JvdFreshOrNot,
    JvdMercherdiseCounter, JvdMajorSup, JvdMercherdiseSupFlag, JvdMercherdiseStock, JvdChangeDate,
    JvdChangeUser, JvdBigMercherdiseNo, JvdBigInvolveQty, JvdBigParentPrice, JvdVipPrice)
select '69' || lpad(i::text, 11, '0'),
       lpad(i::text, 8, '0'),
       brand || flavour || item,
       brand || item,
       lpad((i % 20 + 1)::text, 2, '0') || lpad((i % 99 + 1)::text, 2, '0'),
       'B' || lpad((i % 400)::text, 4, '0'),
       brand,
       (array['个','瓶','包','盒','袋','千克','箱','支'])[i % 8 + 1],
       (array['500ml','250g','1L','12支装','350ml','1kg','200g','6瓶装','大号','小号'])[i % 10 + 1],
       (array['上海','广东','浙江','江苏','山东','四川','福建','北京'])[i % 8 + 1],
       round(price * 0.78, 2),
       round(price * 0.90, 2),
       price,
       '0', '0', '1', 7, 30, '0', '0', '0', '1', 0.0200,
       case when i % 25 = 0 then '1' else '0' end,
       'G' || lpad((i % 50)::text, 3, '0'),
       'S' || lpad((i % 500)::text, 5, '0'),
       '1', '0',
       timestamp '2025-01-01 08:00:00' + (i % 365) * interval '1 day',
       'admin',
       case when i % 10 = 0 then '79' || lpad(i::text, 11, '0') end,
       case when i % 10 = 0 then 12 else 0 end,
       case when i % 10 = 0 then round(price * 11.5, 2) else 0 end,
       case when i % 5 = 0 then round(price * 0.95, 2) else 0 end
from (
    select i,
           round(((i * 37) % 9900 + 100) / 100.0, 2) as price,
           (array['康乐','金禾','海纳','新田','华星','龙腾','百味','清泉','丰源','旭日','佳美','万家'])[i % 12 + 1] as brand,
           (array['原味','香辣','红烧','清爽','经典','特浓','低糖','草莓','蓝莓','五香'])[(i / 12) % 10 + 1] as flavour,
           (array['方便面','矿泉水','饼干','酸奶','薯片','洗发水','牙膏','纸巾','大米','食用油',
                  '酱油','可乐','果汁','巧克力','面包','香肠','牛奶','咖啡','茶叶','洗衣粉',
                  '沐浴露','毛巾','电池','袜子','拖鞋','笔记本','圆珠笔','火腿','糖果','啤酒'])[(i / 120) % 30 + 1] as item
    from generate_series(1, :goods) as i
) g;

-- Second barcodes of goods.
insert into JvdBasicMultiCode (JvdSecondNo, JvdMercherdiseNo)
select '68' || lpad(i::text, 11, '0'), '69' || lpad(((i * 3) % :goods + 1)::text, 11, '0')
from generate_series(1, :multicodes) as i;

-- Special prices (18,000 at scale 1) and gift rules (2,000) at the first five branches.
insert into JvdPosSpecialPrice (
    JvdBranchNo, JvdMercherdiseNo, JvdSPtype, JvdSPprice, JvdBeginDate, JvdEndDate, JvdStartTime,
    JvdEndTime, JvdJvdMemo3, JvdPresentStdDate, JvdPresentEndDate, JvdPresentMercherdise, JvdPresentQty,
    JvdPresentAmt, JvdSaleQQty)
select lpad((i % 5 + 1)::text, 2, '0'),
       '69' || lpad(((i * 7) % :goods + 1)::text, 11, '0'),
       '0',
       round((((i * 7) % :goods + 1) * 37 % 9900 + 100) / 100.0 * 0.85, 2),
       date '2025-01-01' + (i % 30), date '2030-12-31',
       case when i % 20 = 0 then '17:00:00' end,
       case when i % 20 = 0 then '20:00:00' end,
       case when i % 20 = 0 then 'period' else '' end,
       null, null, null, null, null, 0
from generate_series(1, :specials) as i;
insert into JvdPosSpecialPrice (
    JvdBranchNo, JvdMercherdiseNo, JvdSPtype, JvdSPprice, JvdBeginDate, JvdEndDate, JvdStartTime,
    JvdEndTime, JvdJvdMemo3, JvdPresentStdDate, JvdPresentEndDate, JvdPresentMercherdise, JvdPresentQty,
    JvdPresentAmt, JvdSaleQQty)
select lpad((i % 5 + 1)::text, 2, '0'),
       '69' || lpad(((i * 11) % :goods + 1)::text, 11, '0'),
       '3', 0, null, null, null, null, '',
       date '2025-01-01', date '2030-12-31',
       '69' || lpad(((i * 13) % :goods + 1)::text, 11, '0') ||
           case when i % 4 = 0 then '/69' || lpad(((i * 17) % :goods + 1)::text, 11, '0') else '' end,
       case when i % 4 = 0 then '1/2' else '1' end,
       '0', 2 + i % 3
from generate_series(1, :gifts) as i;

insert into JvdPosCounterInfo (JvdCounterNo, JvdCounterName, JvdBranchNo)
select 'G' || lpad(i::text, 3, '0'), '第' || i || '柜台', lpad((i % 20 + 1)::text, 2, '0')
from generate_series(0, 49) as i;

insert into JvdPosVipCardlx (JvdTypeID, JvdTypeName, JvdBasicDiscount)
select 'T' || lpad(i::text, 2, '0'), (array['普通卡','银卡','金卡','白金卡','钻石卡','员工卡','团购卡','学生卡','老人卡','贵宾卡'])[i],
       round(1 - i * 0.01, 2)
from generate_series(1, 10) as i;

-- Member cards: ten-digit numbers, one in 97 not valid.
insert into JvdPosVipCard (JvdSaveCardID, JvdCardType, JvdVipTax, JvdCardStatus, JvdVipStartDate,
                           JvdVipEndDate, JvdVipName, JvdVipTel)
select '8' || lpad(i::text, 9, '0'),
       'T' || lpad((i % 10 + 1)::text, 2, '0'),
       round((i % 1000) / 10.0, 2),
       case when i % 97 = 0 then 1 else 0 end,
       timestamp '2020-01-01' + (i % 1500) * interval '1 day',
       timestamp '2030-01-01' + (i % 1500) * interval '1 day',
       (array['王','李','张','刘','陈','杨','赵','黄','周','吴'])[i % 10 + 1] ||
           (array['伟','芳','娜','敏','静','丽','强','磊','军','洋','勇','艳'])[(i / 10) % 12 + 1],
       '139' || lpad(i::text, 8, '0')
from generate_series(1, :cards) as i;

-- Cashiers: all rights for the first ten, one in fifty not in service.
insert into JvdPosCasherInfo (JvdCashID, JvdCashName, JvdCashPass, JvdCashDegree, JvdCashStatus, JvdBranchNo, JvdCashMemo)
select lpad(i::text, 4, '0'),
       '收银员' || i,
       :'cashier_hash',
       case when i <= 10 then repeat('1', 26) else '11111111' || repeat('0', 10) || '11000000' end,
       case when i % 50 = 0 then '停用' else '正常' end,
       lpad((i % 20 + 1)::text, 2, '0'),
       null
from generate_series(1, :cashiers) as i;

insert into JvdPosTrader (JvdSaleID, JvdSaleName, JvdBranchNo, JvdSaleStatus)
select lpad(i::text, 4, '0'), '营业员' || i, lpad((i % 20 + 1)::text, 2, '0'), '正常'
from generate_series(1, 200) as i;

insert into JvdSysSalePromote (JvdPermitSend, JvdSpilth, JvdShouldPlus, JvdMercherdiseSend,
                               JvdMercherdiseName, JvdMercherdisePrice, JvdPromoteMemo)
values (true, 100, 1, '6900000000001', '购物袋', 0.5, '满100元加1元换购');

commit;

vacuum (freeze, analyze);
