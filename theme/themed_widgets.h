// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "theme/colors.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QScrollBar>
#include <QWidget>

namespace quillet::theme {

// Sizes of the themed widgets; colours come from colors.cpp.
inline constexpr int BUTTON_RADIUS = 6;
inline constexpr int BUTTON_HEIGHT = 26;
inline constexpr int SCROLLBAR_THICKNESS = 14;
inline constexpr int SCROLLBAR_HANDLE_MARGIN = 3;

// Each themed widget remembers the colour theme current when it was made and follows the
// global appearance from then on by itself.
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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_theme;
    int m_radius;
};

class ThemedButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ThemedButton(const QString &label, int width, QWidget *parent = nullptr);
    QColor background() const;
    QColor foreground() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString m_theme;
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
