// SPDX-License-Identifier: GPL-3.0-or-later
// The text area as a widget of its own, outside the window: its end by deleteLater(), and its
// one index of code points, which the status line's count and assistive technology share.
#include "document/text/text_area.h"

#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

using quillet::TextArea;

namespace {

// Deterministic, so that a failure shows again on the next run.
class Random
{
public:
    quint32 below(quint32 n)
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return quint32(m_state >> 33) % n;
    }

private:
    quint64 m_state = 0x2545F4914F6CDD1DULL;
};

// Pieces of one to four bytes a character, line ends among them.
const QByteArray PIECES[] = {"a", "xyz ", "\n", "caf\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87",
                             "\xF0\x9F\x98\x80", "line\n\xF0\x9F\x98\x80\xC3\xA9\n"};

// The byte position where each code point of `utf8` starts, and one for its end.
std::vector<qint64> boundaries(const QByteArray &utf8)
{
    std::vector<qint64> starts;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    }
    starts.push_back(utf8.size());
    return starts;
}

} // namespace

class TestTextArea : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deleted_later_data()
    {
        QTest::addColumn<bool>("in_window");
        QTest::addColumn<bool>("change_pending");
        QTest::newRow("alone") << false << false;
        QTest::newRow("alone, a change still to report") << false << true;
        QTest::newRow("in a shown window") << true << false;
        QTest::newRow("in a shown window, a change still to report") << true << true;
    }

    // Qt deletes the widget inside its own event handler; nothing may touch it after that.
    void deleted_later()
    {
        QFETCH(bool, in_window);
        QFETCH(bool, change_pending);
        std::unique_ptr<QWidget> window;
        QPointer<TextArea> area;
        if (in_window) {
            window = std::make_unique<QWidget>();
            auto *layout = new QVBoxLayout(window.get());
            area = new TextArea(window.get());
            layout->addWidget(area);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            area->setFocus();
        } else {
            area = new TextArea;
        }
        area->insert_utf8(0, "caf\xC3\xA9");
        QCOMPARE(area->char_count(), 4);
        QCoreApplication::sendPostedEvents(area, QEvent::MetaCall); // its report
        int reports = 0;
        connect(area, &TextArea::content_changed, this, [&reports] { ++reports; });
        if (change_pending)
            area->insert_utf8(5, "!"); // reported from the event queue, after the delete
        area->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(area.isNull());
        QCoreApplication::processEvents();
        QCOMPARE(reports, 0);
        if (window)
            QVERIFY(window->findChildren<TextArea *>().isEmpty());
    }

    void the_index_follows_every_edit_data()
    {
        QTest::addColumn<QString>("reading");
        QTest::newRow("nobody reads the text") << "never";
        QTest::newRow("read throughout") << "always";
        QTest::newRow("read, left, read again") << "for a while";
    }

    // Edits of every kind over several mark spacings; the count and every conversion are
    // checked against the widget's own text after each one.
    void the_index_follows_every_edit()
    {
        QFETCH(QString, reading);
        TextArea area;
        quillet::CodePointIndex &index = area.code_points();
        QByteArray start;
        while (start.size() < 300 * 1000)
            start += PIECES[start.size() % 7] + QByteArray::number(start.size());
        area.insert_utf8(0, start);
        Random random;
        constexpr int EDITS = 120;
        for (int edit = 0; edit < EDITS; ++edit) {
            const bool reads = reading == QLatin1String("always")
                               || (reading == QLatin1String("for a while")
                                   && (edit < EDITS / 3 || edit > 2 * EDITS / 3));
            if (!reads)
                index.release_marks();
            std::vector<qint64> at = boundaries(area.utf8());
            const qint64 chars = qint64(at.size()) - 1;
            const qint64 from = at[random.below(quint32(at.size()))];
            const QByteArray piece = PIECES[random.below(7)];
            if (edit == EDITS / 2) {
                // Emptied whole and filled again, as Open does.
                area.delete_all();
                area.insert_utf8(0, start);
            } else switch (random.below(6)) {
            case 0:
            case 1:
                area.insert_utf8(from, piece);
                break;
            case 2: {
                const qint64 first = random.below(quint32(chars + 1));
                const qint64 last = std::min(chars, first + random.below(70000));
                area.send(SCI_DELETERANGE, uptr_t(at[first]), at[last] - at[first]);
                break;
            }
            case 3:
                area.undo();
                break;
            case 4:
                area.append_utf8(piece, QString::fromUtf8(piece).toUcs4().size());
                break;
            default:
                area.insert_utf8(from, piece + piece + piece);
            }
            const QByteArray text = area.utf8();
            at = boundaries(text);
            QCOMPARE(area.char_count(), qint64(at.size()) - 1);
            if (!reads) {
                QCOMPARE(index.mark_count(), 0);
                continue;
            }
            for (int probe = 0; probe < 6; ++probe) {
                const qint64 offset = random.below(quint32(at.size()));
                QCOMPARE(index.position_of(offset), sptr_t(at[size_t(offset)]));
                QCOMPARE(index.offset_of(sptr_t(at[size_t(offset)])), offset);
            }
            QVERIFY(index.mark_count() > 0);
        }
    }
};

QTEST_MAIN(TestTextArea)
#include "test_text_area.moc"
