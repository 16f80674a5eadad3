// SPDX-License-Identifier: MIT
#include "common/Result.h"

#include <QString>
#include <QTest>

#include <memory>

using namespace orvane;

namespace {

enum Code : int
{
    Refused = 5,
};

struct Base
{
    virtual ~Base() = default;
};
struct Derived : Base
{
};

} // namespace

// Where the value and the error convert into each other (an assertion id and a failure code), only
// `Failure` makes an error: a bare code, or an enumerator of codes, does not compile as a value.
static_assert(std::is_constructible_v<Result<quint32, int>, quint32>);
static_assert(!std::is_constructible_v<Result<quint32, int>, int>);
static_assert(!std::is_constructible_v<Result<quint32, int>, Code>);
static_assert(std::is_constructible_v<Result<quint32, int>, Failure<Code>>);
// An error type never passes for the value, nor a text for a result that only fails with one.
static_assert(!std::is_constructible_v<Result<int, QString>, QString>);
static_assert(!std::is_constructible_v<Result<void, QString>, QString>);
// No conversion to bool that could be read the wrong way round.
static_assert(!std::is_constructible_v<bool, Result<void, QString>>);
static_assert(!std::is_constructible_v<bool, Result<int, QString>>);

class TestResult : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void holdsWhatItWasMadeFrom()
    {
        const Result<quint32, int> held = quint32{7};
        QVERIFY(held.ok());
        QCOMPARE(*held, quint32{7});

        const Result<quint32, int> refused = Failure(Refused);
        QVERIFY(!refused.ok());
        QCOMPARE(refused.error(), 5);

        const Result<void, QString> done;
        QVERIFY(done.ok());
        const Result<void, QString> failed = Failure(QStringLiteral("disk full"));
        QVERIFY(!failed.ok());
        QCOMPARE(failed.error(), QStringLiteral("disk full"));

        // A value that converts into T is taken as it converts.
        const Result<std::unique_ptr<Base>, QString> made = std::make_unique<Derived>();
        QVERIFY(made.ok());
        QVERIFY(dynamic_cast<const Derived *>(made->get()));
    }

    void assignmentReplacesEitherSide()
    {
        Result<void, QString> installed;
        installed = Failure(QStringLiteral("signature not valid"));
        QVERIFY(!installed.ok());
        installed = {};
        QVERIFY(installed.ok());

        Result<int, QString> parsed = Failure(QStringLiteral("no"));
        parsed = 3;
        QVERIFY(parsed.ok());
        QCOMPARE(*parsed, 3);
    }
};

QTEST_APPLESS_MAIN(TestResult)
#include "tst_result.moc"
