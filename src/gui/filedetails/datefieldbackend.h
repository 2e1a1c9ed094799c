#pragma once

#include <QDate>
#include <QObject>
#include <QString>

namespace ZAV::Quick {

// The value of a date entry field: one calendar date with an optional earliest and latest
// date, the date as text in the user's short date format (read back in two forms), and
// whether the date is acceptable. Every date is also offered as milliseconds since the epoch
// of the start of its day in UTC, the form in which dates cross to and from QML.
class DateFieldBackend : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QDate date READ date WRITE setDate NOTIFY dateChanged)
    Q_PROPERTY(qint64 dateMsecs READ dateMsecs WRITE setDateMsecs NOTIFY dateMsecsChanged)
    Q_PROPERTY(QString dateString READ dateString WRITE setDateString NOTIFY dateStringChanged)
    Q_PROPERTY(QDate minimumDate READ minimumDate WRITE setMinimumDate NOTIFY minimumDateChanged)
    Q_PROPERTY(qint64 minimumDateMsecs READ minimumDateMsecs WRITE setMinimumDateMsecs NOTIFY
                   minimumDateMsecsChanged)
    Q_PROPERTY(QDate maximumDate READ maximumDate WRITE setMaximumDate NOTIFY maximumDateChanged)
    Q_PROPERTY(qint64 maximumDateMsecs READ maximumDateMsecs WRITE setMaximumDateMsecs NOTIFY
                   maximumDateMsecsChanged)
    Q_PROPERTY(bool validDate READ validDate NOTIFY validDateChanged)

public:
    explicit DateFieldBackend(QObject *parent = nullptr);

    QDate date() const { return _date; }
    qint64 dateMsecs() const;
    QString dateString() const;
    QDate minimumDate() const { return _minimumDate; }
    qint64 minimumDateMsecs() const;
    QDate maximumDate() const { return _maximumDate; }
    qint64 maximumDateMsecs() const;
    bool validDate() const;

    QString dateFormat() const { return _dateFormat; }
    QString alternativeDateFormat() const { return _alternativeDateFormat; }

    // The two reading formats worked out from a short date format: a two-digit year becomes
    // four digits; the second form has a lone month digit as two.
    static void formatsFromShortFormat(const QString &shortFormat, QString *dateFormat,
                                       QString *alternativeDateFormat);

public slots:
    void setDate(const QDate &date);
    void setDateMsecs(qint64 dateMsecs);
    void setDateString(const QString &dateString);
    void setMinimumDate(const QDate &minimumDate);
    void setMinimumDateMsecs(qint64 minimumDateMsecs);
    void setMaximumDate(const QDate &maximumDate);
    void setMaximumDateMsecs(qint64 maximumDateMsecs);

signals:
    void dateChanged();
    void dateMsecsChanged();
    void dateStringChanged();
    void minimumDateChanged();
    void minimumDateMsecsChanged();
    void maximumDateChanged();
    void maximumDateMsecsChanged();
    void validDateChanged();

private:
    void storeDate(const QDate &date);

    QDate _date;
    QDate _minimumDate;
    QDate _maximumDate;
    QString _dateFormat;
    QString _alternativeDateFormat;
};

} // namespace ZAV::Quick
