#include "shell/AppUpdates.h"

#include <QHash>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>

#include <memory>

namespace {

// RFC 8032, test 1.
const QString publicKey = QStringLiteral("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");

// A self-signed certificate for 127.0.0.1, valid until 2126, made for this test only.
const QByteArray certificatePem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBkDCCATagAwIBAgIUboX8ItJ0/crGiK7Z42jZ7lEEAhQwCgYIKoZIzj0EAwIw\n"
    "FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIwNzIwMDA1MloYDzIxMjYxMTEz\n"
    "MjAwMDUyWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO\n"
    "PQMBBwNCAAR790LCHNyHk7cV1s1c2j9y0amyvwYdYez/vEt4NTB8t8mxqmm9CpGR\n"
    "L9TLtXHfiaHAM3SVnF9uECp4ToOWCCUNo2QwYjAdBgNVHQ4EFgQUDZLSHEQuPrat\n"
    "Hp2x9RoWT9GMYrcwHwYDVR0jBBgwFoAUDZLSHEQuPratHp2x9RoWT9GMYrcwDwYD\n"
    "VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0gAMEUC\n"
    "IA0jar6NEi5p3YrMAw0T91nW15V3W5SDbypR/SKr56mbAiEA/FBG5CilwohF8Jur\n"
    "8z3QFgKhgdUGrWaqxsBxT/Pp7Pc=\n"
    "-----END CERTIFICATE-----\n";
const QByteArray keyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgPBUftDbAfhS8Sz6z\n"
    "ji7c6G5LZDVw4zxTj1MlH3ZBLOKhRANCAAR790LCHNyHk7cV1s1c2j9y0amyvwYd\n"
    "Yez/vEt4NTB8t8mxqmm9CpGRL9TLtXHfiaHAM3SVnF9uECp4ToOWCCUN\n"
    "-----END PRIVATE KEY-----\n";

QByteArray response(int status, const QByteArray &body, bool withLength = true, const QByteArray &extra = {})
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: application/rss+xml\r\n";
    if (withLength)
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return head + extra + "Connection: close\r\n\r\n" + body;
}

QByteArray feed(const QStringList &versions)
{
    QByteArray items;
    for (const QString &version : versions)
        items += "<item><sparkle:shortVersionString>" + version.toUtf8()
            + "</sparkle:shortVersionString><link>https://example.com/download/" + version.toUtf8()
            + "</link></item>";
    return "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
        + items + "</channel></rss>";
}

// An https server on loopback answering each path with a fixed raw response, 404 else.
class FeedServer : public QObject {
public:
    FeedServer()
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(certificatePem));
        tls.setPrivateKey(QSslKey(keyPem, QSsl::Ec));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(tls);
        connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (m_server.hasPendingConnections())
                serve(m_server.nextPendingConnection());
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    bool listening() const { return m_server.isListening(); }
    QString url(const QString &path) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    QHash<QByteArray, QByteArray> routes;
    int requests = 0;

private:
    void serve(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            ++requests;
            const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
            const QByteArray path = requestLine.value(1);
            socket->write(routes.value(path, response(404, "<html>Not Found</html>")));
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QSslServer m_server;
};

QVariantMap information(const QVariant &feedURL, const QVariant &key = publicKey)
{
    QVariantMap map;
    if (feedURL.isValid())
        map.insert(QStringLiteral("SUFeedURL"), feedURL);
    if (key.isValid())
        map.insert(QStringLiteral("SUPublicEDKey"), key);
    return map;
}

} // namespace

class AppUpdatesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void configuration_data();
    void configuration();
    void check_data();
    void check();

};

void AppUpdatesTest::initTestCase()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("No TLS backend available.");
    QVERIFY(!QSslCertificate(certificatePem).isNull());
    QVERIFY(!QSslKey(keyPem, QSsl::Ec).isNull());
}

void AppUpdatesTest::configuration_data()
{
    QTest::addColumn<QVariantMap>("dictionary");
    QTest::addColumn<bool>("enabled");
    const QString feed = QStringLiteral("https://updates.example.com/appcast.xml");
    QTest::newRow("https feed and key") << information(feed) << true;
    QTest::newRow("no feed") << information(QVariant()) << false;
    QTest::newRow("feed not a string") << information(QUrl(feed)) << false;
    QTest::newRow("feed http") << information(QStringLiteral("http://updates.example.com/appcast.xml")) << false;
    QTest::newRow("feed scheme not exactly https")
        << information(QStringLiteral("HTTPS://updates.example.com/appcast.xml")) << false;
    QTest::newRow("feed not a URL") << information(QStringLiteral("https://updates example.com/")) << false;
    QTest::newRow("no key") << information(feed, QVariant()) << false;
    QTest::newRow("key not a string") << information(feed, QByteArray::fromBase64(publicKey.toLatin1())) << false;
    QTest::newRow("key not base64") << information(feed, QStringLiteral("not*base64")) << false;
    QTest::newRow("key too short") << information(feed, QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA==")) << false;
    QTest::newRow("key with spaces") << information(feed, QStringLiteral(" ") + publicKey) << false;
}

void AppUpdatesTest::configuration()
{
    QFETCH(QVariantMap, dictionary);
    QFETCH(bool, enabled);
    AppUpdates updates(dictionary, QStringLiteral("0.4.0"));
    QCOMPARE(updates.configured(), enabled);
    QCOMPARE(updates.canCheck(), enabled);
    QVERIFY(!updates.inProgress());
    if (!enabled) {
        QSignalSpy progress(&updates, &AppUpdates::inProgressChanged);
        updates.checkForUpdates();
        QVERIFY(!updates.inProgress());
        QCOMPARE(progress.count(), 0);
    }
}

void AppUpdatesTest::check_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("download");

    QTest::newRow("newer version") << response(200, feed({"0.4.9", "0.10.0", "0.5.0"})) << true
                                   << "Corvana 0.10.0 is available." << "https://example.com/download/0.10.0";
    QTest::newRow("already newest") << response(200, feed({"0.3.0", "0.4.0"})) << true
                                    << "Corvana 0.4.0 is the newest version." << QString();
    QTest::newRow("not found") << response(404, "<html>Not Found</html>") << true
                               << "The update feed answered with HTTP status 404." << QString();
    QTest::newRow("redirect not followed")
        << response(302, {}, true, "Location: https://127.0.0.1:1/elsewhere\r\n") << true
        << "The update feed answered with HTTP status 302." << QString();
    QTest::newRow("garbage body") << response(200, "{\"versions\": [\"9.9.9\"]}") << true
                                  << "The update feed is not valid XML" << QString();
    QByteArray padded = feed({"0.5.0"});
    padded += QByteArray(AppUpdates::maximumFeedBytes - padded.size(), ' ');
    QTest::newRow("exactly the limit") << response(200, padded) << true << "Corvana 0.5.0 is available."
                                       << "https://example.com/download/0.5.0";
    QTest::newRow("oversize, declared") << response(200, padded + ' ') << true
                                        << "The update feed is larger than 1 MiB." << QString();
    QTest::newRow("oversize, undeclared") << response(200, padded + ' ', false) << true
                                          << "The update feed is larger than 1 MiB." << QString();
    QTest::newRow("untrusted certificate") << response(200, feed({"0.5.0"})) << false
                                           << "The update feed could not be reached: " << QString();
}

void AppUpdatesTest::check()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, trusted);
    QFETCH(QString, message);
    QFETCH(QString, download);

    FeedServer server;
    QVERIFY(server.listening());
    server.routes.insert("/appcast.xml", reply);
    AppUpdates updates(information(server.url(QStringLiteral("/appcast.xml"))), QStringLiteral("0.4.0"));
    if (trusted)
        updates.setExtraCaCertificates({QSslCertificate(certificatePem)});
    QVERIFY(updates.canCheck());

    QSignalSpy canCheck(&updates, &AppUpdates::canCheckChanged);
    QSignalSpy progress(&updates, &AppUpdates::inProgressChanged);
    updates.checkForUpdates();
    QVERIFY(updates.inProgress());
    QVERIFY(!updates.canCheck());
    updates.checkForUpdates(); // ignored while one runs

    QTRY_VERIFY_WITH_TIMEOUT(!updates.inProgress(), 20'000);
    QVERIFY(updates.canCheck());
    QCOMPARE(progress.count(), 2);
    QCOMPARE(canCheck.count(), 2);
    QVERIFY2(updates.message().startsWith(message), qPrintable(updates.message()));
    QVERIFY(updates.message().endsWith(u'.'));
    QCOMPARE(updates.downloadURL(), download);
    QVERIFY(server.requests <= 1);
}

QTEST_GUILESS_MAIN(AppUpdatesTest)
#include "tst_AppUpdates.moc"
