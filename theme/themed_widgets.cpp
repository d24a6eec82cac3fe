// SPDX-License-Identifier: GPL-3.0-or-later
#include "theme/themed_widgets.h"

#include "theme/theme.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <set>

namespace quillet::theme {

namespace {

// Paints the themed widgets by hand, looking colours up while painting instead of storing them.
// Each constructor copies the default theme's name and subscribes to the appearance signal, so a
// switch needs only a repaint. The label and the line edit are the exceptions: Qt draws their text
// from the palette, which they refill first. Hover is likewise read at paint time, and hover
// events merely ask for an update. The buttons also share a registry that rechecks their hover
// while a popup is open.
const ThemeColors &current(const QString &theme)
{
    return theme_colors(theme, ThemeManager::instance().appearance());
}

// Repaints (or restyles) `widget` whenever the global appearance changes.
template<typename Widget, typename Apply>
void follow_appearance(Widget *widget, Apply apply)
{
    // The widget is the context object of the connection, so Qt drops the connection when the
    // widget is destroyed and the captured pointer is not used after that. The palette work in
    // apply runs before the repaint is requested.
    QObject::connect(&ThemeManager::instance(), &ThemeManager::appearance_changed, widget,
                     [widget, apply] {
                         apply();
                         widget->update();
                     });
}

// Qt asks with the object's class name and then with those of its base classes, so subclasses of
// the window and the frame are answered here too. Null leaves the object to Qt's other factories.
QAccessibleInterface *themed_accessible(const QString &class_name, QObject *object)
{
    if (class_name == QLatin1String(ThemedWindow::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    if (class_name == QLatin1String(ThemedFrame::staticMetaObject.className())) {
        auto *frame = static_cast<ThemedFrame *>(object);
        // The role is copied into the interface here and Qt keeps the interface, so a role set on
        // the frame afterwards goes unnoticed.
        return new QAccessibleWidget(frame, frame->accessible_role());
    }
    return nullptr;
}

// Widgets under an open popup get no enter or leave events, so a button that the pointer left
// on its way into a menu, or while a click elsewhere closed it, would keep its hover colour.
// The buttons look again whenever a popup sees the pointer move, and when a popup closes.
class PopupPointerWatch : public QObject
{
public:
    static PopupPointerWatch &instance()
    {
        static PopupPointerWatch watch;
        return watch;
    }

    void add(ThemedButton *button)
    {
        // A filter on the application sees the events of other widgets, popups included. It is
        // installed once, by the first button added while the application object exists.
        if (!m_installed && qApp) {
            qApp->installEventFilter(this);
            m_installed = true;
        }
        m_buttons.insert(button);
    }
    void remove(ThemedButton *button) { m_buttons.erase(button); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // The widget test has to come before the cast, since the filter also receives events of
        // objects that are not widgets.
        if ((type == QEvent::MouseMove || type == QEvent::Hide) && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->windowType() == Qt::Popup) {
            // refresh_hover only schedules a paint, so the set does not change while it is being
            // walked.
            for (ThemedButton *button : m_buttons)
                button->refresh_hover();
        }
        // The watch only observes; returning true would swallow the popup's own mouse and hide
        // events.
        return false;
    }

private:
    std::set<ThemedButton *> m_buttons;
    bool m_installed = false;
};

} // namespace

ThemedWindow::ThemedWindow(QWidget *parent)
    : QWidget(parent)
    , m_theme(default_color_theme())
{
    // Qt ignores a factory that is already installed, so every window and frame can ask for it.
    QAccessible::installFactory(themed_accessible);
    // Nothing to recompute: paintEvent looks the colour up, and the update made by
    // follow_appearance is enough.
    follow_appearance(this, [] {});
}

QColor ThemedWindow::background() const
{
    return current(m_theme).window_background;
}

void ThemedWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), background());
}

ThemedFrame::ThemedFrame(int corner_radius, QWidget *parent)
    : QFrame(parent)
    , m_theme(default_color_theme())
    , m_radius(corner_radius)
{
    QAccessible::installFactory(themed_accessible);
    setFrameShape(QFrame::NoFrame);
    follow_appearance(this, [] {});
}

QColor ThemedFrame::background() const
{
    return current(m_theme).frame_background;
}

void ThemedFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Smoothing is needed only for curved corners. What lies outside the curve stays unpainted, so
    // the parent shows through there.
    painter.setRenderHint(QPainter::Antialiasing, m_radius > 0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background());
    painter.drawRoundedRect(rect(), m_radius, m_radius);
}

ThemedButton::ThemedButton(const QString &label, int width, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(default_color_theme())
{
    setText(label);
    // Copied once: a later setText changes the drawn label but not this name.
    setAccessibleName(label);
    setFixedWidth(width);
    setFixedHeight(BUTTON_HEIGHT);
    // Makes Qt send the hover enter and leave events that event() turns into repaints.
    setAttribute(Qt::WA_Hover);
    // Reachable with the keyboard, but a click leaves the focus where the user was typing.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    follow_appearance(this, [] {});
    PopupPointerWatch::instance().add(this);
}

ThemedButton::~ThemedButton()
{
    // Otherwise the watch would call refresh_hover on a destroyed button at the next pointer move
    // in a popup.
    PopupPointerWatch::instance().remove(this);
}

bool ThemedButton::pointer_over() const
{
    // Global coordinates, as the geometry of a popup window is too. With a popup covering the
    // right half of a button, a pointer on the left half still counts as over it and one on the
    // right half does not.
    const QPoint pointer = QCursor::pos();
    if (!isVisible() || !rect().contains(mapFromGlobal(pointer)))
        return false;
    // While a popup holds the pointer the enter and leave events stop; the geometry tells.
    if (const QWidget *popup = QApplication::activePopupWidget())
        return !popup->geometry().contains(pointer);
    // With no popup open, Qt's own record is the better answer: it knows of a window lying on top,
    // which the rectangle test above cannot see.
    return underMouse();
}

void ThemedButton::refresh_hover()
{
    // Compared with what paintEvent last recorded, so moving about inside a popup costs no repaint
    // until the answer flips.
    if (pointer_over() != m_painted_hover)
        update();
}

QColor ThemedButton::background() const
{
    const ThemeColors &c = current(m_theme);
    // A pressed button keeps the hover colour even when the pointer has been dragged off it.
    return (pointer_over() || isDown()) ? c.button_hover : c.button;
}

QColor ThemedButton::foreground() const
{
    return current(m_theme).button_text;
}

QSize ThemedButton::sizeHint() const
{
    // The constructor fixed the width, so the current width is the wanted one and the length of
    // the label plays no part.
    return QSize(width(), BUTTON_HEIGHT);
}

bool ThemedButton::event(QEvent *event)
{
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        update();
    return QAbstractButton::event(event);
}

void ThemedButton::paintEvent(QPaintEvent *)
{
    // Recorded at each paint for refresh_hover to compare with; left stale, it would cause missed
    // or needless repaints.
    m_painted_hover = pointer_over();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background());
    painter.drawRoundedRect(rect(), BUTTON_RADIUS, BUTTON_RADIUS);
    if (hasFocus()) {
        // A thin inner ring so keyboard users can see which button has the focus.
        painter.setPen(QPen(foreground(), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // On a 100 by 26 button the ring runs from (2, 2) to (97, 23), with a radius of 6 - 2 = 4
        // to follow the outer curve.
        painter.drawRoundedRect(rect().adjusted(2, 2, -3, -3), BUTTON_RADIUS - 2,
                                BUTTON_RADIUS - 2);
    }
    painter.setPen(foreground());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

ThemedLabel::ThemedLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
    , m_theme(default_color_theme())
{
    follow_appearance(this, [this] { apply_theme(); });
    // The signal reports only changes, so the first palette has to be filled here.
    apply_theme();
}

QColor ThemedLabel::foreground() const
{
    return current(m_theme).label_text;
}

void ThemedLabel::apply_theme()
{
    // Starts from the label's present palette so that the other roles keep their colours.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, foreground());
    setPalette(pal);
}

ThemedLineEdit::ThemedLineEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_theme(default_color_theme())
{
    // The field paints its own edge and background; the style draws only the text.
    setFrame(false);
    // With the frame off, these margins keep the text clear of the painted edge and its rounded
    // corners.
    setTextMargins(FIELD_TEXT_MARGIN, 0, FIELD_TEXT_MARGIN, 0);
    setFixedHeight(BUTTON_HEIGHT);
    follow_appearance(this, [this] { apply_theme(); });
    apply_theme();
}

void ThemedLineEdit::set_error(bool error)
{
    if (error == m_error)
        return;
    m_error = error;
    // A repaint is enough, with no new palette: the error state changes only the background and
    // edge that paintEvent draws, not the text colour.
    update();
}

QColor ThemedLineEdit::background() const
{
    const ThemeColors &c = current(m_theme);
    return m_error ? c.input_error_background : c.input_background;
}

QColor ThemedLineEdit::foreground() const
{
    return current(m_theme).label_text;
}

QColor ThemedLineEdit::border() const
{
    const ThemeColors &c = current(m_theme);
    // The error outranks the focus, so a focused field with an error shows the error edge and not
    // the focus colour.
    if (m_error)
        return c.input_error_border;
    return hasFocus() ? c.button : c.input_border;
}

QSize ThemedLineEdit::sizeHint() const
{
    return QSize(QLineEdit::sizeHint().width(), BUTTON_HEIGHT);
}

void ThemedLineEdit::apply_theme()
{
    const ThemeColors &c = current(m_theme);
    QPalette pal = palette();
    // The base class may fill its background with this role after the rounded field is painted;
    // transparent keeps that field visible.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, c.label_text);
    pal.setColor(QPalette::Highlight, c.button);
    pal.setColor(QPalette::HighlightedText, c.button_text);
    pal.setColor(QPalette::PlaceholderText, c.disabled_text);
    setPalette(pal);
}

void ThemedLineEdit::paintEvent(QPaintEvent *event)
{
    {
        // The inner scope ends this painter before the base class opens its own, as a widget can
        // have only one active painter at a time. The order matters as well: the text must land on
        // top of the background.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(border(), 1));
        painter.setBrush(background());
        // The half-pixel inset centres the one-pixel pen on whole pixels, so the edge stays sharp
        // under antialiasing. In a field 26 high the lines lie at 0.5 and 25.5 and cover the first
        // and last rows.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), FIELD_RADIUS,
                                FIELD_RADIUS);
    }
    QLineEdit::paintEvent(event);
}

ThemedToggle::ThemedToggle(const QString &label, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(default_color_theme())
{
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    setFixedHeight(BUTTON_HEIGHT);
    setAttribute(Qt::WA_Hover);
    // As with the buttons: reachable with the keyboard, and a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    follow_appearance(this, [] {});
}

QColor ThemedToggle::box_background() const
{
    const ThemeColors &c = current(m_theme);
    // While off, the box blends with the frame, and hovering shows only in its edge.
    if (!isChecked())
        return c.frame_background;
    return underMouse() || isDown() ? c.button_hover : c.button;
}

QColor ThemedToggle::box_border() const
{
    const ThemeColors &c = current(m_theme);
    // While on, edge and fill share one colour, hover included, so the box reads as a solid block.
    if (isChecked())
        return box_background();
    return underMouse() || isDown() ? c.button_hover : c.toggle_border;
}

QColor ThemedToggle::mark() const
{
    return current(m_theme).button_text;
}

QColor ThemedToggle::foreground() const
{
    return current(m_theme).label_text;
}

// A label 50 pixels wide gives 16 + 6 + 50 + 2 = 74.
QSize ThemedToggle::sizeHint() const
{
    // One pixel either side of the label for the focus ring.
    return QSize(TOGGLE_BOX + TOGGLE_SPACING + fontMetrics().horizontalAdvance(text()) + 2,
                 BUTTON_HEIGHT);
}

bool ThemedToggle::event(QEvent *event)
{
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        update();
    return QAbstractButton::event(event);
}

void ThemedToggle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At a height of 26 the top is (26 - 16) / 2 + 0.5 = 5.5 and the side 15, so a one-pixel edge
    // covers rows 5 to 20, exactly 16 of them.
    const QRectF box(0.5, (height() - TOGGLE_BOX) / 2 + 0.5, TOGGLE_BOX - 1, TOGGLE_BOX - 1);
    painter.setPen(QPen(box_border(), isChecked() ? 1 : 2));
    painter.setBrush(box_background());
    painter.drawRoundedRect(box, TOGGLE_BOX_RADIUS, TOGGLE_BOX_RADIUS);
    if (isChecked()) {
        QPainterPath tick;
        // The points are fractions of the box, so the tick scales with it. For a box at (0.5, 5.5)
        // with side 15 they are (3.8, 13.3), (6.8, 16.3) and (12.2, 10).
        tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
        tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
        painter.setPen(QPen(mark(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    }
    const QRect label = rect().adjusted(TOGGLE_BOX + TOGGLE_SPACING, 0, 0, 0);
    painter.setPen(foreground());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) {
        // The same dotted ring as the buttons', around the label.
        painter.setPen(QPen(foreground(), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // Measured from the text as laid out, so the ring hugs the label even when the toggle is
        // stretched wider.
        const QRect ring = painter.boundingRect(label, Qt::AlignLeft | Qt::AlignVCenter, text());
        // A text rectangle 50 wide starting at 22 gets vertical lines at 21 and 72, one pixel
        // outside it on either side; these are the two spare pixels in sizeHint.
        painter.drawRect(ring.adjusted(-1, 0, 0, -1));
    }
}

ThemedProgressBar::ThemedProgressBar(QWidget *parent)
    : QProgressBar(parent)
    , m_theme(default_color_theme())
{
    setRange(0, 100);
    // A new QProgressBar starts below its minimum, where its text is empty; 0 gives it a real
    // value. Set before the connection below, it is not announced.
    setValue(0);
    setFixedHeight(PROGRESS_BAR_HEIGHT);
    follow_appearance(this, [] {});
    // Qt's own bar tells assistive technology nothing of a new value, so a screen reader
    // would not hear the progress.
    connect(this, &QProgressBar::valueChanged, this, [this](int value) {
        // A hidden bar stays silent, and showing it later does not by itself announce the value it
        // reached.
        if (!isVisible())
            return;
        QAccessibleValueChangeEvent event(this, value);
        QAccessible::updateAccessibility(&event);
    });
}

QColor ThemedProgressBar::track() const
{
    return current(m_theme).progress_track;
}

QColor ThemedProgressBar::edge() const
{
    return current(m_theme).progress_edge;
}

QColor ThemedProgressBar::fill() const
{
    return current(m_theme).progress_fill;
}

QSize ThemedProgressBar::sizeHint() const
{
    return QSize(PROGRESS_BAR_WIDTH, PROGRESS_BAR_HEIGHT);
}

QSize ThemedProgressBar::minimumSizeHint() const
{
    // 24 pixels: the rounded ends take about 6 each, leaving about 12 between them.
    return QSize(PROGRESS_BAR_HEIGHT * 2, PROGRESS_BAR_HEIGHT);
}

void ThemedProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF groove = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height turns both ends into semicircles.
    const qreal radius = groove.height() / 2;
    painter.setPen(QPen(edge(), 1));
    painter.setBrush(track());
    painter.drawRoundedRect(groove, radius, radius);
    const int span = maximum() - minimum();
    // Equal limits, which Qt uses for a busy bar, would divide by zero below; they leave an empty
    // groove. So does a value at the minimum, or below it after a reset.
    if (span <= 0 || value() <= minimum())
        return;
    // The cast keeps the division from truncating to 0. At the default size the groove is 239 by
    // 11: 42% fills about 100 pixels, while 1% would be 2.4 and is raised to 11. From 5% on, at
    // about 12 pixels, the true width applies.
    const qreal done = qreal(value() - minimum()) / span;
    // At least a circle's worth, so that a small start shows as a dot rather than a sliver.
    const qreal width = std::max(groove.height(), groove.width() * done);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill());
    painter.drawRoundedRect(QRectF(groove.topLeft(), QSizeF(width, groove.height())), radius,
                            radius);
}

ThemedScrollBar::ThemedScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
    , m_theme(default_color_theme())
{
    // Hover events include moves within the bar, which matter because the colour depends on
    // whether the pointer is on the handle.
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    follow_appearance(this, [] {});
}

QSize ThemedScrollBar::sizeHint() const
{
    const QSize hint = QScrollBar::sizeHint();
    // Only the thickness is the theme's own; the length comes from Qt.
    return orientation() == Qt::Vertical ? QSize(SCROLLBAR_THICKNESS, hint.height())
                                         : QSize(hint.width(), SCROLLBAR_THICKNESS);
}

QColor ThemedScrollBar::handle_color() const
{
    const ThemeColors &c = current(m_theme);
    const QPoint mouse = mapFromGlobal(QCursor::pos());
    // A drag keeps the handle highlighted even when the pointer strays off the bar; otherwise the
    // pointer must be on the handle itself, not just on the track.
    const bool hot = isSliderDown() || (underMouse() && handle_rect().contains(mouse));
    return hot ? c.scrollbar_handle_hover : c.scrollbar_handle;
}

QRect ThemedScrollBar::handle_rect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    // Asking the style gives the position and length it computes from the range, page step and
    // value, so the painted handle matches the one Qt lets the user grab.
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                   this);
}

bool ThemedScrollBar::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    // Crossing the edge of the handle inside the bar brings no enter or leave, only moves, so
    // these must repaint too.
    case QEvent::HoverMove:
        update();
        break;
    default:
        break;
    }
    return QScrollBar::event(event);
}

void ThemedScrollBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), current(m_theme).scrollbar_track);
    if (maximum() <= minimum())
        return; // nothing to scroll: an empty track, as the user expects
    // A slider rectangle as thick as the 14-pixel bar leaves 14 - 2 * 3 = 8 pixels to paint, with
    // a radius of 4. Only the painting shrinks: handle_color tests the full rectangle, so the
    // highlight begins slightly outside the visible handle.
    const QRectF handle = QRectF(handle_rect()).adjusted(
        SCROLLBAR_HANDLE_MARGIN, SCROLLBAR_HANDLE_MARGIN, -SCROLLBAR_HANDLE_MARGIN,
        -SCROLLBAR_HANDLE_MARGIN);
    const qreal radius = qMin(handle.width(), handle.height()) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(handle_color());
    painter.drawRoundedRect(handle, radius, radius);
}

} // namespace quillet::theme
