// SPDX-License-Identifier: GPL-3.0-or-later
// The QTextCodec stand-in that Scintilla's Qt port is built with where Qt's Core5Compat is not.
#include "document/text/scintilla/QTextCodec"

#include <QTest>

// Looks codecs up by name and compares their conversions with bytes written out by hand. Each row
// of the data function runs the conversion test once, encoding the text and then decoding the same
// bytes back, so a row must hold in both directions. The other tests check which characters a
// codec can encode and how names lead to codecs.
class TestTextCodec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void converts_both_ways_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");

        const QString accented = QStringLiteral("caf\u00E9");
        QTest::newRow("UTF-8") << QByteArray("UTF-8") << QStringLiteral("\u20AC \U0001F600")
                               << QByteArray("\xE2\x82\xAC \xF0\x9F\x98\x80");
        QTest::newRow("Latin-1 as the port names it")
            << QByteArray("ISO 8859-1") << accented << QByteArray("caf\xE9");
        // The length 4 is given because the text holds zero bytes: a plain literal would end after
        // "a". U+00E9 is stored low byte first, as E9 00.
        QTest::newRow("UTF-16LE") << QByteArray("UTF-16LE") << QStringLiteral("a\u00E9")
                                  << QByteArray("a\0\xE9\0", 4);
        // A legacy code page keeps its bytes as they are, one character each.
        QTest::newRow("code page without a converter")
            << QByteArray("Windows-1251") << accented << QByteArray("caf\xE9");
    }

    void converts_both_ways()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);

        QTextCodec *codec = QTextCodec::codecForName(name.constData());
        QVERIFY(codec);
        QCOMPARE(codec->fromUnicode(text), bytes);
        QCOMPARE(codec->toUnicode(bytes), text);
        QCOMPARE(codec->toUnicode(bytes.constData(), int(bytes.size())), text);
        QVERIFY(codec->canEncode(text));
    }

    void says_what_it_cannot_encode()
    {
        QTextCodec *latin1 = QTextCodec::codecForName("ISO 8859-1");
        // Latin-1 ends at U+00FF, so U+20AC has no byte there.
        QVERIFY(!latin1->canEncode(QStringLiteral("\u20AC")));
        QVERIFY(QTextCodec::codecForName("UTF-8")->canEncode(QStringLiteral("\u20AC")));
    }

    void same_name_same_codec()
    {
        // These compare pointers: two spellings that differ in case must give the very same codec
        // object.
        QCOMPARE(QTextCodec::codecForName("UTF-8"), QTextCodec::codecForName("utf-8"));
        QVERIFY(QTextCodec::codecForName("UTF-8") != QTextCodec::codecForName("ISO 8859-1"));
    }
};

QTEST_APPLESS_MAIN(TestTextCodec)
#include "test_text_codec.moc"
