// SPDX-License-Identifier: GPL-3.0-or-later
// The window while another program holds the book locked: keys and moves never freeze it.
#include "../store/Database.h"
#include "../window/NavigatorBar.h"
#include "../window/QtDialogs.h"
#include "support/FormHarness.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>

#include <QtTest>

namespace {

const QList<QStringList> People = {
    {"Anna Rossi", "Via A"}, {"Bruno Bianchi", "Via B"}, {"Mario Rossi", "Via M"}};

// Another program, Debian's sqlite3, holding the book in an exclusive transaction until it
// is ended.
class LockHolder
{
public:
    explicit LockHolder(const QString &path)
    {
        process_.start(QStringLiteral("sqlite3"), {path});
        if (!process_.waitForStarted())
            return;
        process_.write("BEGIN EXCLUSIVE;\nSELECT 'preso';\n");
        while (!process_.readAllStandardOutput().contains("preso") &&
               process_.state() == QProcess::Running)
            process_.waitForReadyRead(5000);
    }
    ~LockHolder() { end(); }
    bool holds() const { return process_.state() == QProcess::Running; }
    // Ends the program by its process id; the system lets go of its lock.
    void end()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

private:
    QProcess process_;
};

// The real window with the real boxes.
struct RealWindow
{
    RealWindow() : form(dialogs, agenda.folder())
    {
        if (!form.load())
            qFatal("the book does not open");
        form.show();
    }
    QString shown(const char *box = "Text1") const
    {
        return form.findChild<QLineEdit *>(box)->text();
    }
    NavigatorBar *navigator() const { return form.findChild<NavigatorBar *>(); }

    TempAgenda agenda{People};
    QtDialogs dialogs;
    Form1 form;
};

} // namespace

class BusyBookTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { Database::setLockWait(5000); }
    void cleanup() { Database::setLockWait(5000); }

    // Each key typed in the find box shows at once while the book is locked: the names are not
    // offered for the moment, and the next key press after the lock is gone offers them.
    void keysInTheFindBoxNeverWaitForALock()
    {
        RealWindow w;
        LockHolder holder(w.agenda.path());
        QVERIFY(holder.holds());
        QList<qint64> keyTimes;
        QStringList fieldAfterEachKey;
        QStringList offeredAfterTheLock;
        QTimer::singleShot(0, [&] {
            auto *input = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            QVERIFY(input);
            QVERIFY(QTest::qWaitForWindowActive(input));
            auto *edit = input->findChild<QLineEdit *>();
            QAbstractItemView *popup = input->findChild<QCompleter *>()->popup();
            for (const QChar letter : QStringLiteral("rossi")) {
                QElapsedTimer key;
                key.start();
                QTest::keyClick(edit, letter.toLatin1());
                keyTimes << key.elapsed();
                fieldAfterEachKey << edit->text();
                QTest::qWait(30); // the pass through the names goes on between keys
            }
            QVERIFY(!popup->isVisible());
            holder.end();
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTRY_VERIFY(popup->isVisible());
            for (int row = 0; row < popup->model()->rowCount(); ++row)
                offeredAfterTheLock << popup->model()->index(row, 0).data().toString();
            QTest::keyClick(popup, Qt::Key_Escape);
            QTest::keyClick(edit, Qt::Key_Escape);
        });
        QTest::mouseClick(w.form.findChild<QPushButton *>("Command1"), Qt::LeftButton);
        QCOMPARE(fieldAfterEachKey, QStringList({"r", "ro", "ros", "ross", "rossi"}));
        // No key waited for the lock (a wait lasts five seconds); the bound is generous on
        // purpose, speed is the benchmark's to check.
        for (qint64 time : keyTimes)
            QVERIFY2(time < 2500, qPrintable(QString::number(time)));
        QCOMPARE(offeredAfterTheLock, QStringList({"Anna Rossi", "Mario Rossi"}));
    }

    // A move that has to wait keeps the window painting and answering, shows the wait cursor
    // and, after half a second, says in the navigator that the book is busy and who holds it.
    // When the other program lets go the move is made; when it does not, the refusal is told.
    void aMoveThatWaitsKeepsTheWindowAnswering_data()
    {
        QTest::addColumn<bool>("letGo");
        QTest::newRow("the other program lets go") << true;
        QTest::newRow("it does not") << false;
    }
    void aMoveThatWaitsKeepsTheWindowAnswering()
    {
        QFETCH(bool, letGo);
        Database::setLockWait(3000);
        RealWindow w;
        QCOMPARE(w.shown("Text2"), QStringLiteral("Via A"));
        LockHolder holder(w.agenda.path());
        QVERIFY(holder.holds());
        int ticks = 0;
        QString notice;
        bool waitCursor = false;
        QString refusal;
        QElapsedTimer clock;
        QTimer ticker;
        ticker.setInterval(50);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            ++ticks;
            if (const QCursor *cursor = QApplication::overrideCursor())
                waitCursor = waitCursor || cursor->shape() == Qt::WaitCursor;
            if (!w.navigator()->notice().isEmpty())
                notice = w.navigator()->notice();
            if (letGo && !notice.isEmpty())
                holder.end();
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                refusal = box->text();
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        clock.start();
        ticker.start();
        QTest::mouseClick(w.navigator()->button(NavigatorBar::Move::Next), Qt::LeftButton);
        ticker.stop();
        // The event loop ran all along the wait.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QVERIFY(waitCursor);
        QVERIFY2(notice.contains(QStringLiteral("occupata")) && notice.contains("sqlite3"),
                 qPrintable(notice));
        if (letGo) {
            QCOMPARE(w.shown("Text2"), QStringLiteral("Via B"));
            QVERIFY(refusal.isEmpty());
        } else {
            QCOMPARE(w.shown("Text2"), QStringLiteral("Via A"));
            QVERIFY(!refusal.isEmpty()); // told as before the wait
        }
        // Once over, the caption and the cursor are as before.
        QTRY_VERIFY(w.navigator()->notice().isEmpty());
        QCOMPARE(w.navigator()->caption(), QStringLiteral("Agenda"));
        QVERIFY(!QApplication::overrideCursor());
    }
};

QTEST_MAIN(BusyBookTest)
#include "tst_busy_book.moc"
