// The receipt viewer reads captured printer bytes as the paper shows them.
#include <QProcess>
#include <QtTest>

namespace {

QString view(const QStringList& args, const QByteArray& input = {})
{
    // If the viewer cannot start, the returned text matches none of the expected output, so the
    // test fails and its message names the cause.
    QProcess viewer;
    viewer.start(QStringLiteral(QPOS_BINARY_DIR "/receipt-viewer"), args);
    if (!viewer.waitForStarted(5000))
        return QStringLiteral("not started");
    viewer.write(input);
    // Closing the channel gives the viewer end of file on standard input; without it a viewer that
    // reads to the end would keep waiting until the ten seconds ran out.
    viewer.closeWriteChannel();
    viewer.waitForFinished(10000);
    return QString::fromUtf8(viewer.readAllStandardOutput());
}

} // namespace

class TestReceiptViewer : public QObject {
    Q_OBJECT

private slots:
    void readsACapturedReceipt()
    {
        const QString text = view({QStringLiteral("--model"), QStringLiteral("EPSON TM-U210A"),
                                   QStringLiteral(QPOS_SOURCE_DIR "/tests/receipts/golden/receipt-tm-u210a/slips.bin")});
        QVERIFY2(text.startsWith(QStringLiteral("<ESC @ 初始化><ESC r 颜色 01><FS & 汉字模式><FS ! 汉字字形 ff>            鲜果超市\n")),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("\n1 苹果            <CR 回车>")));
        QVERIFY(text.endsWith(QStringLiteral("\n\n\n\n<ESC i 切纸>")));
    }

    // The explicit length of 15 matters because the drawer command holds a zero byte: a length
    // taken from the C string would stop after 12 bytes and lose 00 3C FF.
    void readsStandardInputAndGoesOnAfterAnUnknownByte()
    {
        // GBK of "小票" is D0 A1 C6 B1
        const QString text = view({}, QByteArray("\x1B\x40\xD0\xA1\xC6\xB1\x07ok\n\x1B\x70\x00\x3C\xFF", 15));
        QCOMPARE(text, QStringLiteral("<ESC @ 初始化>小票<?? 07>ok\n<ESC p 开钱箱 00 3c ff>"));
    }
};

QTEST_GUILESS_MAIN(TestReceiptViewer)
#include "tst_receiptviewer.moc"
