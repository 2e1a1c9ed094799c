#include "filedetails/datefieldbackend.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace ZAV::Quick {

namespace {

qint64 utcDayStart(const QDate &date)
{
    return date.startOfDay(Qt::UTC).toMSecsSinceEpoch();
}

QDate utcDate(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).date();
}

// A bound that starts at or before the epoch counts as none: 0 ms means "no limit".
bool boundApplies(const QDate &bound)
{
    return bound.isValid() && utcDayStart(bound) > 0;
}

} // namespace

DateFieldBackend::DateFieldBackend(QObject *parent)
    : QObject(parent)
    , _date(QDate::currentDate())
{
    formatsFromShortFormat(QLocale::system().dateFormat(QLocale::ShortFormat), &_dateFormat,
                           &_alternativeDateFormat);
}

void DateFieldBackend::formatsFromShortFormat(const QString &shortFormat, QString *dateFormat,
                                              QString *alternativeDateFormat)
{
    QString format = shortFormat;
    static const QRegularExpression twoDigitYear(QStringLiteral("(?<!y)y{2}(?!y)"));
    const QRegularExpressionMatch year = twoDigitYear.match(format);
    if (year.hasMatch())
        format.replace(year.capturedStart(), year.capturedLength(), QStringLiteral("yyyy"));
    QString alternative = format;
    static const QRegularExpression loneMonth(QStringLiteral("(?<!M)M{1}(?!M)"));
    const QRegularExpressionMatch month = loneMonth.match(format);
    if (month.hasMatch())
        alternative.replace(month.capturedStart(), month.capturedLength(), QStringLiteral("MM"));
    *dateFormat = format;
    *alternativeDateFormat = alternative;
}

qint64 DateFieldBackend::dateMsecs() const
{
    return utcDayStart(_date);
}

QString DateFieldBackend::dateString() const
{
    if (!_date.isValid())
        return {};
    return QLocale::system().toString(_date, _dateFormat);
}

qint64 DateFieldBackend::minimumDateMsecs() const
{
    return utcDayStart(_minimumDate);
}

qint64 DateFieldBackend::maximumDateMsecs() const
{
    return utcDayStart(_maximumDate);
}

bool DateFieldBackend::validDate() const
{
    if (!_date.isValid())
        return false;
    if (boundApplies(_minimumDate) && _date < _minimumDate)
        return false;
    if (boundApplies(_maximumDate) && _date > _maximumDate)
        return false;
    return true;
}

void DateFieldBackend::storeDate(const QDate &date)
{
    if (date == _date)
        return;
    _date = date;
    emit dateChanged();
    emit dateMsecsChanged();
    emit dateStringChanged();
    emit validDateChanged();
}

void DateFieldBackend::setDate(const QDate &date)
{
    storeDate(date);
}

void DateFieldBackend::setDateMsecs(qint64 dateMsecs)
{
    if (_date.isValid() && dateMsecs == this->dateMsecs())
        return;
    storeDate(utcDate(dateMsecs));
}

void DateFieldBackend::setDateString(const QString &dateString)
{
    const QLocale locale = QLocale::system();
    QDate date = locale.toDate(dateString, _dateFormat);
    if (!date.isValid())
        date = locale.toDate(dateString, _alternativeDateFormat);
    storeDate(date);
}

void DateFieldBackend::setMinimumDate(const QDate &minimumDate)
{
    if (minimumDate == _minimumDate)
        return;
    _minimumDate = minimumDate;
    emit minimumDateChanged();
    emit minimumDateMsecsChanged();
    emit validDateChanged();
}

void DateFieldBackend::setMinimumDateMsecs(qint64 minimumDateMsecs)
{
    if (_minimumDate.isValid() && minimumDateMsecs == this->minimumDateMsecs())
        return;
    setMinimumDate(utcDate(minimumDateMsecs));
}

void DateFieldBackend::setMaximumDate(const QDate &maximumDate)
{
    if (maximumDate == _maximumDate)
        return;
    _maximumDate = maximumDate;
    emit maximumDateChanged();
    emit maximumDateMsecsChanged();
    emit validDateChanged();
}

void DateFieldBackend::setMaximumDateMsecs(qint64 maximumDateMsecs)
{
    if (_maximumDate.isValid() && maximumDateMsecs == this->maximumDateMsecs())
        return;
    setMaximumDate(utcDate(maximumDateMsecs));
}

} // namespace ZAV::Quick
