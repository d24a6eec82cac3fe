// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "theme/colors.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QWidget>

namespace quillet::theme {

// Sizes of the themed widgets; colours come from colors.cpp.
inline constexpr int BUTTON_RADIUS = 6;
inline constexpr int BUTTON_HEIGHT = 26;
inline constexpr int SCROLLBAR_THICKNESS = 14;
inline constexpr int SCROLLBAR_HANDLE_MARGIN = 3;
inline constexpr int FIELD_RADIUS = 6;
inline constexpr int FIELD_TEXT_MARGIN = 6; // between the field's edge and its text
inline constexpr int TOGGLE_BOX = 16;       // the side of a toggle's check box
inline constexpr int TOGGLE_BOX_RADIUS = 3;
inline constexpr int TOGGLE_SPACING = 6;    // between the box and the label
inline constexpr int PROGRESS_BAR_HEIGHT = 12;
inline constexpr int PROGRESS_BAR_WIDTH = 240;

// Each themed widget remembers the colour theme current when it was made and follows the
// global appearance from then on by itself.
//
// To assistive technology the themed window is the application's frame, and a themed frame is
// a plain container (a grouping unless given another role), never a window of its own.
class ThemedWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ThemedWindow(QWidget *parent = nullptr);
    QColor background() const;

protected:
    // Painted rather than set in the palette, which would leak into the plain child widgets.
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_theme;
};

class ThemedFrame : public QFrame
{
    Q_OBJECT

public:
    explicit ThemedFrame(int corner_radius, QWidget *parent = nullptr);
    int corner_radius() const { return m_radius; }
    QColor background() const;

    // Set before the frame is first queried by assistive technology.
    void set_accessible_role(QAccessible::Role role) { m_role = role; }
    QAccessible::Role accessible_role() const { return m_role; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_theme;
    int m_radius;
    QAccessible::Role m_role = QAccessible::Grouping;
};

class ThemedButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ThemedButton(const QString &label, int width, QWidget *parent = nullptr);
    ~ThemedButton() override;
    QColor background() const;
    QColor foreground() const;
    QSize sizeHint() const override;

    // True while the pointer is over the button and no other window lies between them.
    bool pointer_over() const;
    // Repaints when the hover look no longer matches where the pointer is.
    void refresh_hover();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString m_theme;
    bool m_painted_hover = false;
};

class ThemedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ThemedLabel(const QString &text, QWidget *parent = nullptr);
    QColor foreground() const;

private:
    void apply_theme();

    QString m_theme;
};

// A one-line text field. In its error state (set while what it holds found nothing) it takes
// the theme's error colours.
class ThemedLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit ThemedLineEdit(QWidget *parent = nullptr);
    void set_error(bool error);
    bool error() const { return m_error; }
    QColor background() const;
    QColor foreground() const;
    QColor border() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void apply_theme();

    QString m_theme;
    bool m_error = false;
};

// An option that is on or off: a check box and its label, checkable like a check box.
class ThemedToggle : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ThemedToggle(const QString &label, QWidget *parent = nullptr);
    QColor box_background() const;
    QColor box_border() const;
    QColor mark() const;
    QColor foreground() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString m_theme;
};

// A progress bar from 0 to 100 (percent): a rounded groove, filled from the left as far as
// the work has gone. It draws no text; assistive technology reads its value and its text
// ("42%") as Qt's own progress bar gives them, and is told of each new value.
class ThemedProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit ThemedProgressBar(QWidget *parent = nullptr);
    QColor track() const;
    QColor edge() const;
    QColor fill() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_theme;
};

class ThemedScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit ThemedScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);
    QColor handle_color() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRect handle_rect() const;

    QString m_theme;
};

} // namespace quillet::theme
