// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/text_area.h"

#include "document/document_constants.h"
#include "document/text_format.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

namespace quillet {

namespace {

// Scintilla hands pointers back through QScintilla's `long` results.
static_assert(sizeof(long) == sizeof(void *), "pointer results need a pointer-sized long");

// Scintilla's defaults are five margins; a plain text area shows none of them.
constexpr int SCINTILLA_MARGINS = 5;

// Only the "about to change" notifications: they carry no text, so neither QScintilla's
// accessibility layer nor its textChanged() do work proportional to the document per edit.
constexpr int LEAN_EVENT_MASK = QsciScintillaBase::SC_MOD_BEFOREINSERT
                                | QsciScintillaBase::SC_MOD_BEFOREDELETE;

// Qt creates a widget's accessible interface on its first focus event whether or not a screen
// reader listens, and QScintilla's interface then counts every code point before the cursor
// each time the view is painted. Without a screen reader the text area gets a plain one.
QAccessibleInterface *plain_accessible(const QString &class_name, QObject *object)
{
    if (QAccessible::isActive() || !object || !object->isWidgetType()
        || class_name != QLatin1String(TextArea::staticMetaObject.className()))
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::EditableText);
}

bool has_surrogates(const QString &text)
{
    for (QChar c : text) {
        if (c.isSurrogate())
            return true;
    }
    return false;
}

} // namespace

// A screen reader needs QScintilla's insert and delete notifications; everyone else is better
// served by the lean mask. Follows the screen reader coming and going while the editor runs.
class TextArea::AccessibilityObserver : public QAccessible::ActivationObserver
{
public:
    explicit AccessibilityObserver(TextArea *area)
        : m_area(area)
    {
        QAccessible::installActivationObserver(this);
    }
    ~AccessibilityObserver() override { QAccessible::removeActivationObserver(this); }
    void accessibilityActiveChanged(bool active) override
    {
        m_area->update_event_mask(active);
        m_area->drop_accessible_interface();
    }

private:
    TextArea *m_area;
};

// Scintilla updates its own scrollbars with their signals blocked; this one hears every change
// all the same and passes it on to the themed scrollbar that the user sees.
class TextArea::MirroredScrollBar : public QScrollBar
{
public:
    MirroredScrollBar(Qt::Orientation orientation, QScrollBar *themed)
        : QScrollBar(orientation)
        , m_themed(themed)
    {
    }

protected:
    void sliderChange(SliderChange change) override
    {
        QScrollBar::sliderChange(change);
        m_themed->setPageStep(pageStep());
        m_themed->setSingleStep(singleStep());
        m_themed->setRange(minimum(), maximum());
        m_themed->setValue(value());
    }

private:
    QScrollBar *m_themed;
};

TextArea::TextArea(QWidget *parent)
    : QsciScintilla(parent)
{
    // A document without per-character style bytes: plain text needs none, and it halves the
    // memory a large file takes.
    auto *document = reinterpret_cast<void *>(
        SendScintilla(SCI_CREATEDOCUMENT, 0UL, long(SC_DOCUMENTOPTION_STYLES_NONE)));
    SendScintilla(SCI_SETDOCPOINTER, 0UL, reinterpret_cast<long>(document));
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, reinterpret_cast<long>(document));

    // Code page and line-end mode belong to the document, so they follow the swap.
    setUtf8(true);
    setEolMode(EolUnix);
    SendScintilla(SCI_SETPASTECONVERTENDINGS, 1UL);

    for (int margin = 0; margin < SCINTILLA_MARGINS; ++margin) {
        setMarginWidth(margin, 0);
        setMarginLineNumbers(margin, false);
    }
    setFolding(NoFoldStyle);
    setWrapMode(WrapNone); // also sets the layout cache
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Track the widest line drawn so far so the horizontal range reaches a long line's end.
    SendScintilla(SCI_SETSCROLLWIDTH, 1UL);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1UL);

    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *, int length, int, int, int, int, int,
                   int) { on_scintilla_modified(position, type, length); });
    m_caret_period = SendScintilla(SCI_GETCARETPERIOD);
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this] { update_caret_blink(); });

    static const bool factory_installed = [] {
        QAccessible::installFactory(plain_accessible);
        return true;
    }();
    Q_UNUSED(factory_installed);
    m_accessibility_observer = std::make_unique<AccessibilityObserver>(this);
    update_event_mask(QAccessible::isActive());
}

TextArea::~TextArea() = default;

void TextArea::update_event_mask(bool accessibility_active)
{
    SendScintilla(SCI_SETMODEVENTMASK,
                  accessibility_active ? long(SC_MODEVENTMASKALL) : long(LEAN_EVENT_MASK));
}

void TextArea::drop_accessible_interface()
{
    // The next query creates the interface that suits the new state (QScintilla's own for a
    // screen reader, the plain one otherwise).
    if (QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(this))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(interface));
}

qint64 TextArea::byte_length() const
{
    return SendScintilla(SCI_GETLENGTH);
}

qint64 TextArea::char_count() const
{
    settle_pending_insert();
    return m_chars;
}

int TextArea::cursor_line() const
{
    return int(SendScintilla(SCI_LINEFROMPOSITION, SendScintilla(SCI_GETCURRENTPOS))) + 1;
}

qint64 TextArea::cursor_column() const
{
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    const long line_start =
        SendScintilla(SCI_POSITIONFROMLINE, SendScintilla(SCI_LINEFROMPOSITION, caret));
    return count_range(line_start, caret - line_start);
}

QByteArrayView TextArea::contents() const
{
    const qint64 length = byte_length();
    if (length == 0)
        return {};
    const auto *data = static_cast<const char *>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    return QByteArrayView(data, length);
}

const char *TextArea::range_pointer(qint64 position, qint64 length) const
{
    // A range pointer only moves Scintilla's gap when the range straddles it, unlike a full
    // character pointer, which would move it to the end on every call.
    return reinterpret_cast<const char *>(
        SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(position), long(length)));
}

qint64 TextArea::count_range(qint64 position, qint64 length) const
{
    if (length <= 0)
        return 0;
    return count_code_points(range_pointer(position, length), length);
}

void TextArea::settle_pending_insert() const
{
    if (m_pending_insert_position < 0)
        return;
    m_chars += count_range(m_pending_insert_position, m_pending_insert_length);
    m_pending_insert_position = -1;
    m_pending_insert_length = 0;
}

void TextArea::on_scintilla_modified(int position, int type, int length)
{
    if ((type & (SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE)) == 0)
        return;
    // The previous insertion is complete by the time the next change is announced.
    settle_pending_insert();
    if (type & SC_MOD_BEFOREINSERT) {
        if (m_known_insert_chars >= 0) {
            m_chars += m_known_insert_chars;
            m_known_insert_chars = -1;
        } else {
            m_pending_insert_position = position;
            m_pending_insert_length = length;
        }
    } else if (position == 0 && length == byte_length()) {
        m_chars = 0;
    } else {
        m_chars -= count_range(position, length);
    }

    m_change_pending = true;
    if (m_change_depth == 0 && !m_flush_posted) {
        // A change from outside any user action (a programmatic call): report it once the
        // edit has finished, never before it is in place.
        m_flush_posted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_flush_posted = false;
                report_pending_change();
            },
            Qt::QueuedConnection);
    }
}

void TextArea::begin_change()
{
    ++m_change_depth;
}

void TextArea::end_change()
{
    Q_ASSERT(m_change_depth > 0);
    --m_change_depth;
    report_pending_change();
}

void TextArea::report_pending_change()
{
    if (m_change_depth == 0 && m_change_pending) {
        m_change_pending = false;
        Q_EMIT content_changed();
    }
}

bool TextArea::event(QEvent *event)
{
    begin_change();
    const bool handled = QsciScintilla::event(event);
    end_change();
    return handled;
}

bool TextArea::viewportEvent(QEvent *event)
{
    begin_change();
    const bool handled = QsciScintilla::viewportEvent(event);
    end_change();
    if (event->type() == QEvent::Paint && m_line_heights_pending) {
        m_line_heights_pending = false;
        QTimer::singleShot(0, this, [this] { prepare_line_heights(); });
    }
    return handled;
}

void TextArea::keyPressEvent(QKeyEvent *event)
{
    // The keyboard's Copy and Cut take the same cheap path as the menu's.
    if (event == QKeySequence::Copy) {
        copy_selection();
        event->accept();
        return;
    }
    if (event == QKeySequence::Cut) {
        cut_selection();
        event->accept();
        return;
    }
    // QScintilla drops typed characters outside the Basic Multilingual Plane (they arrive as a
    // surrogate pair); an input-method commit inserts them properly.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const Qt::KeyboardModifiers command_modifiers =
        Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (!(modifiers & command_modifiers) && has_surrogates(event->text())) {
        QInputMethodEvent commit;
        commit.setCommitString(event->text());
        QsciScintilla::inputMethodEvent(&commit);
        event->accept();
        return;
    }
    // QScintilla types the text of a Ctrl combination that is not one of its commands (Ctrl
    // with the keypad's +, say). Without the text it only runs commands. Ctrl+Alt is left
    // alone: it is how some keyboards type their third-level characters.
    if ((modifiers & (Qt::ControlModifier | Qt::MetaModifier)) && !(modifiers & Qt::AltModifier)
        && !event->text().isEmpty()) {
        QKeyEvent command(event->type(), event->key(), modifiers, event->nativeScanCode(),
                          event->nativeVirtualKey(), event->nativeModifiers(), QString(),
                          event->isAutoRepeat(), ushort(event->count()));
        QsciScintilla::keyPressEvent(&command);
        event->setAccepted(command.isAccepted());
        return;
    }
    QsciScintilla::keyPressEvent(event);
}

void TextArea::keyReleaseEvent(QKeyEvent *event)
{
    QsciScintilla::keyReleaseEvent(event);
    Q_EMIT key_released();
}

void TextArea::mouseReleaseEvent(QMouseEvent *event)
{
    QsciScintilla::mouseReleaseEvent(event);
    Q_EMIT mouse_released();
}

void TextArea::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QsciScintilla::wheelEvent(event);
        return;
    }
    // QScintilla would zoom by itself here, outside the editor's one zoom setting.
    m_zoom_wheel_angle += event->angleDelta().y();
    const int steps = m_zoom_wheel_angle / QWheelEvent::DefaultDeltasPerStep;
    m_zoom_wheel_angle -= steps * QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0)
        Q_EMIT zoom_requested(steps);
    event->accept();
}

void TextArea::append_utf8(QByteArrayView bytes, qint64 code_points)
{
    if (bytes.isEmpty())
        return;
    m_known_insert_chars = code_points;
    SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.data());
    m_known_insert_chars = -1;
}

bool TextArea::load_chunks(std::vector<QByteArray> chunks, qint64 code_points)
{
    qint64 total = 0;
    for (const QByteArray &chunk : chunks)
        total += chunk.size();
    // One allocation up front instead of the buffer doubling (and copying) as it grows, with
    // room to type: a buffer sized to the text exactly would be copied whole, and held twice,
    // on the first edit after Open.
    SendScintilla(SCI_ALLOCATE,
                  static_cast<unsigned long>(byte_length() + total + EDIT_ROOM_BYTES));
    SendScintilla(SCI_BEGINUNDOACTION);
    for (QByteArray &chunk : chunks) {
        if (chunk.isEmpty())
            continue;
        append_utf8(chunk, code_points);
        code_points = 0; // the whole count went with the first piece
        chunk = QByteArray();
        if (SendScintilla(SCI_GETSTATUS) != SC_STATUS_OK)
            break;
    }
    SendScintilla(SCI_ENDUNDOACTION);
    if (SendScintilla(SCI_GETSTATUS) != SC_STATUS_OK) {
        SendScintilla(SCI_SETSTATUS, long(SC_STATUS_OK));
        SendScintilla(SCI_UNDO);
        return false;
    }
    SendScintilla(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(byte_length()));
    return true;
}

void TextArea::insert_utf8(qint64 position, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    // SCI_INSERTTEXT takes a NUL-terminated string; a target replacement takes a length.
    SendScintilla(SCI_SETTARGETSTART, static_cast<unsigned long>(position));
    SendScintilla(SCI_SETTARGETEND, static_cast<unsigned long>(position));
    SendScintilla(SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size()), bytes.data());
}

void TextArea::delete_all()
{
    SendScintilla(SCI_CLEARALL);
}

bool TextArea::put_selection_on_clipboard()
{
    // One plain selection only; QScintilla keeps rectangles and multiple selections in a form
    // of its own.
    if (SendScintilla(SCI_GETSELECTIONS) != 1 || SendScintilla(SCI_SELECTIONISRECTANGLE) != 0)
        return false;
    const long start = SendScintilla(SCI_GETSELECTIONSTART);
    const long end = SendScintilla(SCI_GETSELECTIONEND);
    if (start >= end)
        return false;
    const QByteArray utf8(range_pointer(start, end - start), end - start);
    auto *mime = new QMimeData;
    // Both names share the one buffer.
    mime->setData(QStringLiteral("text/plain;charset=utf-8"), utf8);
    mime->setData(QStringLiteral("text/plain"), utf8);
    QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    return true;
}

void TextArea::copy_selection()
{
    if (!put_selection_on_clipboard())
        copy();
}

void TextArea::cut_selection()
{
    if (isReadOnly() || !put_selection_on_clipboard()) {
        cut();
        return;
    }
    SendScintilla(SCI_CLEAR);
}

void TextArea::set_colors(const QColor &background, const QColor &text, const QColor &caret)
{
    m_background = background;
    m_text = text;
    m_caret = caret;
    apply_styles();
}

void TextArea::link_scrollbar(Qt::Orientation orientation, QScrollBar *themed)
{
    auto *own = new MirroredScrollBar(orientation, themed);
    const QScrollBar *old = orientation == Qt::Vertical ? verticalScrollBar()
                                                        : horizontalScrollBar();
    own->setRange(old->minimum(), old->maximum());
    own->setPageStep(old->pageStep());
    own->setSingleStep(old->singleStep());
    own->setValue(old->value());
    // The replaced bar took QScintilla's connection to its scrolling slot with it.
    if (orientation == Qt::Vertical) {
        setVerticalScrollBar(own);
        connect(own, SIGNAL(valueChanged(int)), this, SLOT(handleVSb(int)));
    } else {
        setHorizontalScrollBar(own);
        connect(own, SIGNAL(valueChanged(int)), this, SLOT(handleHSb(int)));
    }
    connect(themed, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
}

void TextArea::setWrapMode(WrapMode mode)
{
    QsciScintilla::setWrapMode(mode);
    // Only the lines on screen keep their layout: a cache entry for every line of a large
    // document costs far more memory than the text, and Scintilla walks all of its entries
    // each time styles are touched, which made background wrapping crawl.
    SendScintilla(SCI_SETLAYOUTCACHE, long(SC_CACHE_PAGE));
    // Right after the visible part is shown, not in the middle of typing.
    m_line_heights_pending = mode != WrapNone;
    if (m_line_heights_pending)
        viewport()->update();
}

void TextArea::update_caret_blink()
{
    // Each blink repaints the caret's whole line, and painting a line costs its length: on a
    // line of megabytes the blinking alone would keep the editor busy most of the time and
    // make every key wait. There the caret stays lit instead.
    const long line = SendScintilla(SCI_LINEFROMPOSITION, SendScintilla(SCI_GETCURRENTPOS));
    const bool long_line = SendScintilla(SCI_LINELENGTH, line) > STEADY_CARET_LINE_BYTES;
    const long period = long_line ? 0 : m_caret_period;
    if (SendScintilla(SCI_GETCARETPERIOD) != period)
        SendScintilla(SCI_SETCARETPERIOD, static_cast<unsigned long>(period));
}

void TextArea::prepare_line_heights()
{
    // Scintilla keeps no per-line height table while every line is one display line high,
    // and builds one for the whole document when the first line wraps onto two, a pause of
    // a sixth of a second at a million lines. Hiding a line and showing it again builds that
    // table now. Line 0 cannot be hidden; a one-line document's table is tiny anyway.
    const long last_line = SendScintilla(SCI_GETLINECOUNT) - 1;
    if (last_line < 1 || SendScintilla(SCI_GETWRAPMODE) == SC_WRAP_NONE)
        return;
    // Hiding the last line could pull a view scrolled to the bottom up by one line.
    const long first_visible = SendScintilla(SCI_GETFIRSTVISIBLELINE);
    const auto line = static_cast<unsigned long>(last_line);
    SendScintilla(SCI_HIDELINES, line, last_line);
    SendScintilla(SCI_SHOWLINES, line, last_line);
    SendScintilla(SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(first_visible));
}

void TextArea::set_editor_font(const QFont &font)
{
    m_font = font;
    apply_styles();
}

void TextArea::apply_styles()
{
    // Scintilla builds its font from a family name alone, so hand it the family that font
    // matching really chose (a fixed-pitch stand-in where the requested one is missing).
    const QByteArray family = QFontInfo(m_font).family().toUtf8();
    SendScintilla(SCI_STYLESETFONT, static_cast<unsigned long>(STYLE_DEFAULT), family.constData());
    SendScintilla(SCI_STYLESETSIZE, static_cast<unsigned long>(STYLE_DEFAULT),
                  long(m_font.pointSize()));
    SendScintilla(SCI_STYLESETFORE, static_cast<unsigned long>(STYLE_DEFAULT), m_text);
    SendScintilla(SCI_STYLESETBACK, static_cast<unsigned long>(STYLE_DEFAULT), m_background);
    SendScintilla(SCI_STYLECLEARALL);
    SendScintilla(SCI_SETCARETFORE, m_caret);
}

} // namespace quillet
