#include "shell/AppUpdates.h"

#include "protocol/TessaroError.h"
#include "shell/Appcast.h"

#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>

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

QByteArray feed(const QByteArray &items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
           "<channel><title>Corvana</title><link>https://example.com/channel</link>\n"
        + items + "</channel></rss>\n";
}

QByteArray releases(const QStringList &versions)
{
    QByteArray items;
    for (const QString &version : versions)
        items += "<item><sparkle:shortVersionString>" + version.toUtf8()
            + "</sparkle:shortVersionString><link>https://example.com/download/" + version.toUtf8() + "</link></item>";
    return feed(items);
}

// An https server on loopback answering every request with one raw response.
class FeedServer : public QSslServer {
public:
    explicit FeedServer(const QByteArray &reply)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(certificatePem));
        tls.setPrivateKey(QSslKey(keyPem, QSsl::Ec));
        setSslConfiguration(tls);
        connect(this, &QSslServer::pendingConnectionAvailable, this, [this, reply] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, reply] {
                    if (!socket->peek(socket->bytesAvailable()).contains("\r\n\r\n"))
                        return;
                    ++requests;
                    socket->write(reply);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost, 0);
    }

    QString url() const { return QStringLiteral("https://127.0.0.1:%1/appcast.xml").arg(serverPort()); }
    int requests = 0;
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
    void initTestCase()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("No TLS backend available.");
    }

    void configuration_data()
    {
        QTest::addColumn<QVariantMap>("dictionary");
        QTest::addColumn<bool>("enabled");
        const QString feed = QStringLiteral("https://updates.example.com/appcast.xml");
        QTest::newRow("https feed and key") << information(feed) << true;
        QTest::newRow("no feed") << information(QVariant()) << false;
        QTest::newRow("feed http") << information(QStringLiteral("http://updates.example.com/appcast.xml")) << false;
        QTest::newRow("feed scheme not exactly https")
            << information(QStringLiteral("HTTPS://updates.example.com/appcast.xml")) << false;
        QTest::newRow("feed not a URL") << information(QStringLiteral("https://updates example.com/")) << false;
        QTest::newRow("no key") << information(feed, QVariant()) << false;
        QTest::newRow("key not a string") << information(feed, QByteArray::fromBase64(publicKey.toLatin1())) << false;
        QTest::newRow("key not base64") << information(feed, QStringLiteral("not*base64")) << false;
        QTest::newRow("key too short") << information(feed, QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA==")) << false;
    }

    void configuration()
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

    void check_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("download");

        QTest::newRow("newer version") << response(200, releases({"0.4.9", "0.10.0", "0.5.0"})) << true
                                       << "Corvana 0.10.0 is available." << "https://example.com/download/0.10.0";
        QTest::newRow("already newest, missing parts zero") << response(200, releases({"0.3.0", "0.4"})) << true
                                        << "Corvana 0.4.0 is the newest version." << QString();
        QTest::newRow("redirect not followed")
            << response(302, {}, true, "Location: https://127.0.0.1:1/elsewhere\r\n") << true
            << "The update feed answered with HTTP status 302." << QString();
        QByteArray padded = releases({"0.5.0"});
        padded += QByteArray(AppUpdates::maximumFeedBytes - padded.size(), ' ');
        QTest::newRow("exactly the limit") << response(200, padded) << true << "Corvana 0.5.0 is available."
                                           << "https://example.com/download/0.5.0";
        QTest::newRow("oversize, undeclared") << response(200, padded + ' ', false) << true
                                              << "The update feed is larger than 1 MiB." << QString();
        QTest::newRow("untrusted certificate") << response(200, releases({"0.5.0"})) << false
                                               << "The update feed could not be reached: " << QString();
    }

    void check()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, trusted);
        QFETCH(QString, message);
        QFETCH(QString, download);

        FeedServer server(reply);
        QVERIFY(server.isListening());
        AppUpdates updates(information(server.url()), QStringLiteral("0.4.0"));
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

    void parse_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("download");
        QTest::addColumn<QString>("error");

        QTest::newRow("elements, numeric order")
            << feed("<item><sparkle:shortVersionString>0.9.2</sparkle:shortVersionString>"
                    "<link>https://example.com/0.9.2</link></item>"
                    "<item><sparkle:shortVersionString>0.10.0</sparkle:shortVersionString>"
                    "<link>http://example.com/0.10.0</link></item>"
                    "<item><sparkle:version>0.9.10</sparkle:version><link>https://example.com/0.9.10</link></item>")
            << "0.10.0" << "http://example.com/0.10.0" << QString();
        QTest::newRow("enclosure attributes, enclosure url as download")
            << feed("<item><enclosure url=\"https://example.com/corvana-1.2.deb\" sparkle:version=\"1.2\" "
                    "length=\"10\" type=\"application/octet-stream\"/></item>")
            << "1.2" << "https://example.com/corvana-1.2.deb" << QString();
        QTest::newRow("short version wins over build number")
            << feed("<item><sparkle:version>412</sparkle:version>"
                    "<enclosure url=\"https://example.com/x\" sparkle:shortVersionString=\"0.5.0\"/></item>")
            << "0.5.0" << "https://example.com/x" << QString();
        QTest::newRow("element wins over attribute")
            << feed("<item><sparkle:shortVersionString>2.0</sparkle:shortVersionString>"
                    "<enclosure url=\"https://example.com/x\" sparkle:shortVersionString=\"9.0\"/></item>")
            << "2.0" << "https://example.com/x" << QString();
        QTest::newRow("odd versions are left out")
            << feed("<item><sparkle:version>9.0-beta</sparkle:version></item>"
                    "<item><sparkle:version>v8.0</sparkle:version></item>"
                    "<item><sparkle:version>7..0</sparkle:version></item>"
                    "<item><sparkle:version>.6</sparkle:version></item>"
                    "<item><sparkle:version>5.</sparkle:version></item>"
                    "<item><sparkle:version>\xd9\xa4.0</sparkle:version></item>"
                    "<item><title>no version</title><link>https://example.com/none</link></item>"
                    "<item><sparkle:version> 1.0.1 </sparkle:version></item>")
            << "1.0.1" << QString() << QString();
        QTest::newRow("numbers beyond 64 bits")
            << feed("<item><sparkle:version>0.99999999999999999999999</sparkle:version></item>"
                    "<item><sparkle:version>0.5</sparkle:version></item>")
            << "0.99999999999999999999999" << QString() << QString();
        QTest::newRow("link that is no web address")
            << feed("<item><sparkle:version>1.0</sparkle:version><link>file://example.com/corvana.deb</link></item>")
            << "1.0" << QString() << QString();
        QTest::newRow("unknown elements skipped")
            << feed("<item><description><![CDATA[<p>notes</p>]]></description><sparkle:version>1.1</sparkle:version>"
                    "<other><nested>x</nested></other></item>")
            << "1.1" << QString() << QString();

        QTest::newRow("garbage after the feed")
            << feed("<item><sparkle:version>1.0</sparkle:version></item>") + "<rss/>" << QString() << QString()
            << "The update feed is not valid XML";
        QTest::newRow("html page") << QByteArray("<html><body>Not found</body></html>") << QString() << QString()
                                   << "The update feed is not an RSS feed.";
        QTest::newRow("no readable version")
            << feed("<item><sparkle:version>latest</sparkle:version></item>"
                    "<item><enclosure url=\"https://e.com/x\"/></item>")
            << QString() << QString() << "The update feed lists no release with a readable version.";
    }

    void parse()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, version);
        QFETCH(QString, download);
        QFETCH(QString, error);

        try {
            const Appcast appcast = Appcast::parse(document);
            QVERIFY2(error.isEmpty(), "parsed a feed that should fail");
            QCOMPARE(appcast.newest().version, version);
            QCOMPARE(appcast.newest().downloadURL, download);
        } catch (const TessaroError &failure) {
            QVERIFY2(!error.isEmpty(), qPrintable(failure.description()));
            QVERIFY2(failure.description().startsWith(error), qPrintable(failure.description()));
            QVERIFY(failure.description().endsWith(u'.'));
        }
    }
};

QTEST_GUILESS_MAIN(AppUpdatesTest)
#include "tst_AppUpdates.moc"
