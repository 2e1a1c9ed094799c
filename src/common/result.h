#pragma once

#include "asserts.h"

#include <utility>

namespace ZAV {

// A value or an error. Fallible operations return it instead of throwing; the
// error side usually carries a translated message.
template<typename T, typename Error>
class Result
{
    union
    {
        T _result;
        Error _error;
    };
    bool _isError;

public:
    Result(T value)
        : _result(std::move(value))
        , _isError(false)
    { }
    // Only accept an Error when it cannot be confused with T.
    template<
        typename E,
        typename = std::enable_if_t<
            std::is_constructible_v<
                Error, E> && !std::is_same_v<std::decay_t<E>, T> && !std::is_constructible_v<T, E>>>
    Result(E error)
        : _error(std::forward<E>(error))
        , _isError(true)
    { }

    Result(Result &&other)
        : _isError(other._isError)
    {
        if (_isError)
            new (&_error) Error(std::move(other._error));
        else
            new (&_result) T(std::move(other._result));
    }
    Result(const Result &other)
        : _isError(other._isError)
    {
        if (_isError)
            new (&_error) Error(other._error);
        else
            new (&_result) T(other._result);
    }
    Result &operator=(Result &&other)
    {
        if (&other != this) {
            this->~Result();
            new (this) Result(std::move(other));
        }
        return *this;
    }
    Result &operator=(const Result &other)
    {
        if (&other != this) {
            this->~Result();
            new (this) Result(other);
        }
        return *this;
    }
    ~Result()
    {
        if (_isError)
            _error.~Error();
        else
            _result.~T();
    }

    explicit operator bool() const { return !_isError; }
    bool isValid() const { return !_isError; }

    const T &operator*() const &
    {
        ASSERT(!_isError);
        return _result;
    }
    T operator*() &&
    {
        ASSERT(!_isError);
        return std::move(_result);
    }
    const T *operator->() const
    {
        ASSERT(!_isError);
        return &_result;
    }
    const T &get() const
    {
        ASSERT(!_isError);
        return _result;
    }

    const Error &error() const &
    {
        ASSERT(_isError);
        return _error;
    }
    Error error() &&
    {
        ASSERT(_isError);
        return std::move(_error);
    }
};

namespace detail {
struct NoResultData
{ };
} // namespace detail

// Success carries nothing; failure carries the error.
template<typename Error>
class Result<void, Error> : public Result<detail::NoResultData, Error>
{
public:
    using Result<detail::NoResultData, Error>::Result;
    Result()
        : Result<detail::NoResultData, Error>(detail::NoResultData{})
    { }
};

// A value or nothing: a Result whose error side carries no data.
template<typename T>
class Optional : public Result<T, detail::NoResultData>
{
public:
    using Result<T, detail::NoResultData>::Result;
    Optional()
        : Optional(detail::NoResultData{})
    { }
};

} // namespace ZAV
