/*
 * Builds word-wrapped plain-text labels, a callout label 0.9 times the inherited font size, and
 * helpers that dim a widget, color a label red or set a font size. All are stateless static
 * functions; the parent passed in owns each created label.
 */
#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

namespace parlo::app {

// The few text styles the windows share: wrapping body text, the smaller callout, dimmed and red.
struct WindowStyle {
    static QLabel* label(const QString& text, QWidget* parent = nullptr) {
        auto* label = new QLabel(text, parent);
        label->setWordWrap(true);
        // Plain text format shows markup-like characters exactly as written instead of
        // interpreting them.
        label->setTextFormat(Qt::PlainText);
        return label;
    }
    static QLabel* callout(const QString& text, QWidget* parent = nullptr) {
        QLabel* result = label(text, parent);
        QFont font = result->font();
        // Scales the inherited size: 13 pt becomes 11.7 pt.
        font.setPointSizeF(font.pointSizeF() * 0.9);
        result->setFont(font);
        return result;
    }
    static void dim(QWidget* widget) { widget->setForegroundRole(QPalette::PlaceholderText); }
    static void red(QLabel* label) { label->setStyleSheet(QStringLiteral("color: #d70015;")); }
    static void fontSize(QWidget* widget, double points, bool semibold = false) {
        QFont font = widget->font();
        font.setPointSizeF(points);
        // The weight changes only when semibold is set; otherwise the widget's current weight
        // stays.
        if (semibold) font.setWeight(QFont::DemiBold);
        widget->setFont(font);
    }
};

}  // namespace parlo::app
