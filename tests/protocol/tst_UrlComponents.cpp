#include "protocol/UrlComponents.h"

#include <QTest>

namespace {

// "~" stands for an absent component in the tables.
QString shown(const std::optional<QString> &component)
{
    return component ? *component : QStringLiteral("~");
}

} // namespace

class UrlComponentsTest : public QObject {
    Q_OBJECT
private slots:
    void parses_data();
    void parses();
    void refuses_data();
    void refuses();
};

void UrlComponentsTest::parses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("fragment");

    QTest::newRow("every component, kept as written")
        << "HTTPS://Us%65r:Pa$s@Example.COM:8443/a/B%2Fc;p?q=1&r=/x?#Frag/?"
        << "HTTPS" << "Us%65r" << "Pa$s" << "Example.COM" << "8443" << "/a/B%2Fc;p" << "q=1&r=/x?" << "Frag/?";
    QTest::newRow("host only") << "https://api.example.com" << "https" << "~" << "~" << "api.example.com" << "~" << ""
                               << "~" << "~";
    QTest::newRow("double slash path") << "https://h//" << "https" << "~" << "~" << "h" << "~" << "//" << "~" << "~";
    QTest::newRow("IPv6 loopback with port") << "http://[::1]:8080" << "http" << "~" << "~" << "[::1]" << "8080" << ""
                                             << "~" << "~";
    QTest::newRow("IPv4-mapped IPv6") << "http://[::ffff:127.0.0.1]" << "http" << "~" << "~"
                                      << "[::ffff:127.0.0.1]" << "~" << "" << "~" << "~";
    QTest::newRow("empty query") << "https://h?" << "https" << "~" << "~" << "h" << "~" << "" << "" << "~";
    QTest::newRow("empty fragment") << "https://h#" << "https" << "~" << "~" << "h" << "~" << "" << "~" << "";
    QTest::newRow("question mark inside fragment") << "https://h#a?b" << "https" << "~" << "~" << "h" << "~" << ""
                                                   << "~" << "a?b";
    QTest::newRow("empty port") << "https://h:" << "https" << "~" << "~" << "h" << "" << "" << "~" << "~";
    QTest::newRow("empty user") << "https://@h" << "https" << "" << "~" << "h" << "~" << "" << "~" << "~";
    QTest::newRow("percent escapes kept") << "https://h/%41%7e%2F" << "https" << "~" << "~" << "h" << "~"
                                          << "/%41%7e%2F" << "~" << "~";
    QTest::newRow("no authority") << "mailto:a@example.com" << "mailto" << "~" << "~" << "~" << "~" << "a@example.com"
                                  << "~" << "~";
    QTest::newRow("scheme-relative") << "//h:1/p" << "~" << "~" << "~" << "h" << "1" << "/p" << "~" << "~";
    QTest::newRow("relative path") << "a/b:c" << "~" << "~" << "~" << "~" << "~" << "a/b:c" << "~" << "~";
    QTest::newRow("no scheme, host-like") << "localhost:8080" << "localhost" << "~" << "~" << "~" << "~" << "8080"
                                          << "~" << "~";
    QTest::newRow("empty") << "" << "~" << "~" << "~" << "~" << "~" << "" << "~" << "~";
    QTest::newRow("empty host") << "https:///" << "https" << "~" << "~" << "" << "~" << "/" << "~" << "~";
}

void UrlComponentsTest::parses()
{
    QFETCH(QString, text);
    const auto url = UrlComponents::parse(text);
    QVERIFY2(url, "refused");
    QTEST(shown(url->scheme), "scheme");
    QTEST(shown(url->user), "user");
    QTEST(shown(url->password), "password");
    QTEST(shown(url->host), "host");
    QTEST(shown(url->port), "port");
    QTEST(url->path, "path");
    QTEST(shown(url->query), "query");
    QTEST(shown(url->fragment), "fragment");
}

void UrlComponentsTest::refuses_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("space in host") << "https://ex ample.com";
    QTest::newRow("space in path") << "https://h/a b";
    QTest::newRow("leading space") << " https://h";
    QTest::newRow("non-ASCII host") << QString::fromUtf16(u"https://bücher.example");
    QTest::newRow("bad escape digits") << "https://h/%zz";
    QTest::newRow("bare percent") << "https://h/%";
    QTest::newRow("letters in port") << "https://h:80a";
    QTest::newRow("unclosed IPv6") << "http://[::1";
    QTest::newRow("text after IPv6") << "http://[::1]x";
    QTest::newRow("empty IPv6") << "http://[]";
    QTest::newRow("scheme starting with a digit") << "1http://h";
    QTest::newRow("empty scheme") << "://h";
    QTest::newRow("second hash") << "https://h#a#b";
    QTest::newRow("second at") << "https://a@b@h";
    QTest::newRow("backslash") << "https://h\\path";
    QTest::newRow("bracket in host") << "https://h]";
}

void UrlComponentsTest::refuses()
{
    QFETCH(QString, text);
    QVERIFY(!UrlComponents::parse(text));
}

QTEST_GUILESS_MAIN(UrlComponentsTest)
#include "tst_UrlComponents.moc"
