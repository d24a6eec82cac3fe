// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/file_progress.h"

#include <QHBoxLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quillet {

// Shows how far a piece of work has come, but only if it lasts a while. begin() stores the
// function that tells the fraction and starts a one-shot delay; when that fires, the row appears
// and a repeating timer asks for the fraction again and again. pause() and end() both stop the
// timers and hide the row, but only end() drops the function.
FileProgress::FileProgress(QWidget *parent)
    : ThemedFrame(0, parent)
{
    setAccessibleName(QLatin1String(PROGRESS_NAME));
    setFixedHeight(PROGRESS_ROW_HEIGHT);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(PROGRESS_MARGIN_X, 0, PROGRESS_MARGIN_X, 0);
    row->setSpacing(PROGRESS_SPACING);

    label = new theme::ThemedLabel(QString(), this);
    row->addWidget(label);
    bar = new theme::ThemedProgressBar(this);
    row->addWidget(bar, 1);
    percent = new theme::ThemedLabel(QString(), this);
    // Wide enough for "100%", so the bar does not shift as the number grows.
    percent->setMinimumWidth(percent->fontMetrics().horizontalAdvance(
        QString::fromLatin1(PERCENT_TEXT).arg(100)));
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(percent);
    cancel_button = new theme::ThemedButton(QLatin1String(CANCEL_TEXT), CANCEL_BUTTON_WIDTH, this);
    row->addWidget(cancel_button);
    connect(cancel_button, &QAbstractButton::clicked, this, [this] { Q_EMIT cancel_requested(); });

    m_delay = new QTimer(this);
    m_delay->setSingleShot(true);
    m_delay->setInterval(PROGRESS_DELAY_MS);
    connect(m_delay, &QTimer::timeout, this, [this] {
        show();
        // Once shown, so that a screen reader is told the value too.
        update_fraction();
        // m_poll is created further down; this runs from the event loop, when the member is
        // already set.
        m_poll->start();
    });
    m_poll = new QTimer(this);
    m_poll->setInterval(PROGRESS_POLL_MS);
    connect(m_poll, &QTimer::timeout, this, [this] { update_fraction(); });
    hide();
}

void FileProgress::begin(const QString &text, std::function<double()> fraction)
{
    m_fraction = std::move(fraction);
    label->setText(text);
    // A screen reader names the bar after the work, and reads its value as it moves.
    bar->setAccessibleName(text);
    bar->setValue(0);
    percent->setText(QString::fromLatin1(PERCENT_TEXT).arg(0));
    m_delay->start();
}

void FileProgress::end()
{
    m_delay->stop();
    m_poll->stop();
    // The function may refer to a job that is destroyed soon after, so it must not be kept.
    m_fraction = nullptr;
    hide();
}

void FileProgress::pause()
{
    m_delay->stop();
    m_poll->stop();
    hide();
}

void FileProgress::resume()
{
    // After end() there is no function, and the row stays hidden.
    if (m_fraction)
        m_delay->start();
}

void FileProgress::update_fraction()
{
    if (!m_fraction)
        return;
    // Rounded down, so 0.999 gives 99 and 100% appears only at 1.0; a fraction of 1.2 is clamped
    // to 100.
    const int value = int(std::floor(std::clamp(m_fraction(), 0.0, 1.0) * 100));
    bar->setValue(value);
    percent->setText(QString::fromLatin1(PERCENT_TEXT).arg(value));
}

} // namespace quillet
