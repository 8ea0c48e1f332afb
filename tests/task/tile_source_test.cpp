#include "task/tile_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "task/source_key_rules.h"

namespace tessellon {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

TileSource ReadTopo(const SourceKeys& keys) {
    return TileSource::Read("Topo", keys, "5.23");
}

TEST(TileSource, ReadsEveryKey) {
    const TileSource source = ReadTopo({
        {"Url", "https://{s}.tile.example.org/{z}/{x}/{y}.png"},
        {"Subdomains", "abc"},
        {"Format", "JPG"},
        {"MinZoom", "3"},
        {"MaxZoom", "17"},
        {"Workers", "8"},
        {"PauseMs", "0"},
        {"UserAgent", "MyAtlas/2.0 (me@example.org)"},
        {"Referer", "https://example.org/"},
        {"Headers", "Authorization: Bearer abc | X-Api-Key:k1||"},
        {"Attribution", "(c) Example contributors"},
        {"Insecure", "1"},
    });
    EXPECT_EQ(source.Name(), "Topo");
    EXPECT_EQ(source.Url().Text(), "https://{s}.tile.example.org/{z}/{x}/{y}.png");
    EXPECT_EQ(source.Subdomains(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(source.Format(), "jpg");
    EXPECT_EQ(source.MinZoom(), 3);
    EXPECT_EQ(source.MaxZoom(), 17);
    EXPECT_EQ(source.Workers(), 8);
    EXPECT_EQ(source.PauseMs(), 0);
    EXPECT_EQ(source.UserAgent(), "MyAtlas/2.0 (me@example.org)");
    EXPECT_EQ(source.Referer(), "https://example.org/");
    EXPECT_EQ(source.Headers(), (Headers{{"Authorization", "Bearer abc"}, {"X-Api-Key", "k1"}}));
    EXPECT_EQ(source.Attribution(), "(c) Example contributors");
    EXPECT_TRUE(source.Insecure());
    EXPECT_EQ(source.TileUrl(3, 5, 3), "https://c.tile.example.org/3/3/5.png");
}

TEST(TileSource, AUrlAloneTakesTheDefaults) {
    const TileSource source =
        ReadTopo({{"url", "http://example.org/{z}/{x}/{y}"}, {"Referer", ""}});
    EXPECT_TRUE(source.Subdomains().empty());
    EXPECT_EQ(source.Format(), "png");
    EXPECT_EQ(source.MinZoom(), 1);
    EXPECT_EQ(source.MaxZoom(), 19);
    EXPECT_EQ(source.Workers(), 2);
    EXPECT_EQ(source.PauseMs(), 1000);
    EXPECT_EQ(source.UserAgent(), "Tessellon/5.23");
    EXPECT_EQ(source.Referer(), "");
    EXPECT_TRUE(source.Headers().empty());
    EXPECT_FALSE(source.Insecure());
}

TEST(TileSource, FormatComesFromTheUrlsExtensionElsePng) {
    const std::pair<const char*, const char*> kCases[] = {
        {"https://example.org/{z}/{x}/{y}.jpg", "jpg"},
        {"https://example.org/{z}/{x}/{y}.JPEG", "jpg"},
        {"https://example.org/{z}/{x}/{y}.webp?key=a.png", "webp"},
        {"https://example.org/{z}/{x}/{y}.pbf#v.jpg", "pbf"},
        {"https://example.org/{z}/{x}/{y}@2x.png", "png"},
        {"https://example.org/{z}/{x}/{y}.gif", "png"},
        {"https://example.org/tiles.jpg/{z}/{x}/{y}", "png"},
        {"https://example.org/wms?FORMAT=image/jpeg&BBOX={bbox}", "png"},
    };
    for (const auto& [url, format] : kCases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(ReadTopo({{"Url", url}}).Format(), format);
    }
}

TEST(TileSource, SubdomainsAreLettersOrNamesBetweenCommas) {
    const auto subdomains = [](const char* text) {
        return ReadTopo({{"Url", "https://{s}.example.org/{q}"}, {"Subdomains", text}})
            .Subdomains();
    };
    using List = std::vector<std::string>;
    EXPECT_EQ(subdomains("1234"), (List{"1", "2", "3", "4"}));
    EXPECT_EQ(subdomains("a, b ,c"), (List{"a", "b", "c"}));
    EXPECT_EQ(subdomains("tile1,,tile2"), (List{"tile1", "tile2"}));
    EXPECT_EQ(subdomains("tiles,"), (List{"tiles"}));
}

// The positions of a tile may come from the quadkey or the bounds alone, and
// TMS rows stand for rows from the north.
TEST(TileSource, AcceptsEachWayOfNamingATile) {
    for (const char* url :
         {"https://example.org/{z}/{x}/{-y}.png", "https://example.org/{q}",
          "HTTPS://example.org/wms?BBOX={bbox}", "http://example.org/{y}{x}{z}"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(ReadTopo({{"Url", url}}).Url().Text(), url);
    }
}

TEST(TileSource, RefusesABadKeyNamingTheSourceAndTheKey) {
    const std::string kXyz = "https://example.org/{z}/{x}/{y}.png";
    const std::pair<SourceKeys, const char*> kRefused[] = {
        {{}, "Source 'Topo' has no Url."},
        {{{"Url", ""}, {"Workers", "3"}}, "Source 'Topo' has no Url."},
        {{{"Url", "https://example.org/{zoom}/{x}/{y}.png"}},
         "Source 'Topo': unknown placeholder {zoom} in Url."},
        {{{"Url", "https://example.org/{z}/{x}/{y"}},
         "Source 'Topo': a \"{\" without \"}\" in Url."},
        {{{"Url", "https://example.org/{z}/{x}.png"}},
         "Source 'Topo': Url needs {x}, {y} or {-y}, and {z}, or else {q} or {bbox}."},
        {{{"Url", "https://example.org/{x}/{y}.png"}},
         "Source 'Topo': Url needs {x}, {y} or {-y}, and {z}, or else {q} or {bbox}."},
        {{{"Url", "ftp://example.org/{z}/{x}/{y}.png"}},
         "Source 'Topo': Url must begin with http:// or https://."},
        {{{"Url", "example.org/{z}/{x}/{y}.png"}},
         "Source 'Topo': Url must begin with http:// or https://."},
        {{{"Url", "https://{s}.example.org/{z}/{x}/{y}.png"}},
         "Source 'Topo': Url has {s} but there are no Subdomains."},
        {{{"Url", kXyz}, {"Subdomains", "a b"}},
         "Source 'Topo': Subdomains must be letters such as abc or names such as a,b,c."},
        {{{"Url", kXyz}, {"Format", "gif"}},
         "Source 'Topo': Format must be png, jpg, webp or pbf."},
        {{{"Url", kXyz}, {"MinZoom", "0"}}, "Source 'Topo': MinZoom must be 1..19."},
        {{{"Url", kXyz}, {"MaxZoom", "20"}}, "Source 'Topo': MaxZoom must be 1..19."},
        {{{"Url", kXyz}, {"MinZoom", "12"}, {"MaxZoom", "11"}},
         "Source 'Topo': MinZoom must not be above MaxZoom."},
        {{{"Url", kXyz}, {"Workers", "9"}}, "Source 'Topo': Workers must be 1..8."},
        {{{"Url", kXyz}, {"Workers", "0"}}, "Source 'Topo': Workers must be 1..8."},
        {{{"Url", kXyz}, {"Workers", "two"}}, "Source 'Topo': Workers must be 1..8."},
        {{{"Url", kXyz}, {"PauseMs", "-1"}}, "Source 'Topo': PauseMs must be 0..60000."},
        {{{"Url", kXyz}, {"Insecure", "yes"}}, "Source 'Topo': Insecure must be 0 or 1."},
        {{{"Url", kXyz}, {"Headers", "X-Api-Key k1"}},
         "Source 'Topo': Headers must be Name: value pairs separated by |."},
        {{{"Url", kXyz}, {"Headers", "X Key: k1"}},
         "Source 'Topo': Headers must be Name: value pairs separated by |."},
        {{{"Url", kXyz}, {"Headers", ": k1"}},
         "Source 'Topo': Headers must be Name: value pairs separated by |."},
        {{{"Url", kXyz}, {"UserAgent", "a\nX-Injected: 1"}},
         "Source 'Topo': UserAgent holds a control character."},
        {{{"Url", kXyz}, {"MaxZom", "12"}}, "Source 'Topo': unknown key MaxZom."},
        // The name is the section's; a key of that name is a mistake.
        {{{"Url", kXyz}, {"Name", "Relief"}}, "Source 'Topo': unknown key Name."},
        // What the client would send wrongly or not at all is refused here.
        {{{"Url", "https://example.org/{z}/{x}/{y}.png?layer=a b"}},
         "Source 'Topo': Url must not hold a blank; write one as %20."},
        {{{"Url", "https://example.org/{z}/{x}/{y}.png\t"}},
         "Source 'Topo': Url must not hold a blank; write one as %20."},
        {{{"Url", "https://anna:pw9@tiles.example/{z}/{x}/{y}.png"}},
         "Source 'Topo': Url must not hold a user name or password (user:password@); put "
         "credentials in Headers, such as Authorization: Basic ...."},
        {{{"Url", "https://anna@tiles.example:8080/{z}/{x}/{y}.png"}},
         "Source 'Topo': Url must not hold a user name or password (user:password@); put "
         "credentials in Headers, such as Authorization: Basic ...."},
        {{{"Url", "https://[::1]:8080/{z}/{x}/{y}.png"}},
         "Source 'Topo': Url names an IPv6 address, which the program cannot reach; use a host "
         "name."},
        {{{"Url", "https:///{z}/{x}/{y}.png"}}, "Source 'Topo': Url has no host."},
        {{{"Url", "https://:80/{z}/{x}/{y}.png"}}, "Source 'Topo': Url has no host."},
        {{{"Url", "https://example.org:0/{z}/{x}/{y}.png"}},
         "Source 'Topo': Url's port must be a number 1..65535."},
        {{{"Url", "https://example.org:65536/{z}/{x}/{y}.png"}},
         "Source 'Topo': Url's port must be a number 1..65535."},
        {{{"Url", "https://example.org:-1/{z}/{x}/{y}.png"}},
         "Source 'Topo': Url's port must be a number 1..65535."},
        {{{"Url", "https://example.org:/{z}/{x}/{y}.png"}},
         "Source 'Topo': Url's port must be a number 1..65535."},
        {{{"Url", "https://example.org:{z}/{x}/{y}.png"}},
         "Source 'Topo': Url's port must be a number 1..65535."},
        {{{"Url", kXyz}, {"Headers", "Accept: image/png|host: evil.example"}},
         "Source 'Topo': Headers cannot set Host: the program sends it itself."},
        {{{"Url", kXyz}, {"Headers", "Content-Length: 5"}},
         "Source 'Topo': Headers cannot set Content-Length: the program sends it itself."},
        {{{"Url", kXyz}, {"Headers", "Transfer-Encoding: chunked"}},
         "Source 'Topo': Headers cannot set Transfer-Encoding: the program sends it itself."},
        {{{"Url", kXyz}, {"Headers", "CONNECTION: close"}},
         "Source 'Topo': Headers cannot set Connection: the program sends it itself."},
        {{{"Url", kXyz}, {"ZoomOffset", "3"}}, "Source 'Topo': ZoomOffset must be -2..2."},
        {{{"Url", kXyz}, {"ZoomOffset", "-2"}},
         "Source 'Topo': MinZoom plus ZoomOffset must not be below 0."},
    };
    for (const auto& [keys, message] : kRefused) {
        SCOPED_TRACE(message);
        try {
            ReadTopo(keys);
            ADD_FAILURE() << "accepted";
        } catch (const ETileSourceError& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
    // A name that holds control characters is shown, not obeyed.
    try {
        TileSource::Read("Topo\x1b]0;owned\x07", {{"Url", kXyz}, {"Workers", "9"}}, "1");
        ADD_FAILURE() << "accepted";
    } catch (const ETileSourceError& error) {
        EXPECT_STREQ(error.what(), "Source 'Topo\\x1B]0;owned\\x07': Workers must be 1..8.");
    }
}

// Ports and hosts that the client takes as they are written.
TEST(TileSource, AcceptsTheHostsAndPortsTheClientReaches) {
    for (const char* url :
         {"http://127.0.0.1:1/{z}/{x}/{y}.png", "https://tiles.example.org:65535/{z}/{x}/{y}.png",
          "https://{s}.example.org:8443/{z}/{x}/{y}.png?a=b@c",
          "https://example.org/{z}/{x}/{y}.png#frag@x", "https://example.org?layer={z}/{x}/{y}"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(ReadTopo({{"Url", url}, {"Subdomains", "ab"}}).Url().Text(), url);
    }
}

// ZoomOffset renumbers {z} alone: the other placeholders are of the grid.
TEST(TileSource, ZoomOffsetIsAddedToZOnTheWire) {
    const TileSource tms = ReadTopo({{"Url", "https://example.org/{z}/{x}/{-y}/{q}.png"},
                                     {"ZoomOffset", "-1"},
                                     {"MinZoom", "1"}});
    EXPECT_EQ(tms.ZoomOffset(), -1);
    EXPECT_EQ(tms.TileUrl(1, 0, 1), "https://example.org/0/1/1/1.png");
    EXPECT_EQ(tms.TileUrl(3, 2, 3), "https://example.org/2/3/5/031.png");
    EXPECT_EQ(ReadTopo({{"Url", "https://example.org/{z}/{x}/{y}.png"}, {"ZoomOffset", "2"}})
                  .TileUrl(0, 0, 5),
              "https://example.org/7/0/0.png");
}

TEST(TileSource, SecretHeadersAreTheUsualCredentials) {
    for (const char* name : {"Authorization", "proxy-authorization", "Cookie", "X-Api-Key",
                             "apikey", "X-Auth-Token", "X-Client-Secret", "X-Session-Id"}) {
        EXPECT_TRUE(IsSecretHeader(name)) << name;
    }
    for (const char* name : {"Accept", "X-Layer", "If-None-Match", "DNT"}) {
        EXPECT_FALSE(IsSecretHeader(name)) << name;
    }
    EXPECT_EQ(ShownHeader("Cookie", "sid=1"), "Cookie: ********");
    EXPECT_EQ(ShownHeader("Accept", "image/png"), "Accept: image/png");
}

// What a task keeps of its source brings back the same source, whatever the
// sources file or the program's version say later.
TEST(TileSource, ItsKeysBringItBack) {
    const TileSource source = ReadTopo({
        {"Url", "https://{s}.example.org/{q}.jpeg"},
        {"Subdomains", "tiles"},
        {"MaxZoom", "0x10"},
        {"Headers", "X-Api-Key: k1|Accept:image/*"},
    });
    const SourceKeys keys = source.Keys();
    const SourceKeys expected{
        {"Name", "Topo"},
        {"Url", "https://{s}.example.org/{q}.jpeg"},
        {"Subdomains", "t,i,l,e,s"},
        {"Format", "jpg"},
        {"MinZoom", "1"},
        {"MaxZoom", "16"},
        {"Workers", "2"},
        {"PauseMs", "1000"},
        {"UserAgent", "Tessellon/5.23"},
        {"Referer", ""},
        {"Headers", "X-Api-Key: k1|Accept: image/*"},
        {"Attribution", ""},
        {"Insecure", "0"},
    };
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(TileSource::FromKeys(keys, "9.9").Keys(), keys);

    // The keys that came later, once set, are kept too.
    const TileSource later = ReadTopo({{"Url", "https://example.org/{z}/{x}/{y}.png"},
                                       {"ZoomOffset", "1"},
                                       {"Terms", "Offline use allowed."}});
    const SourceKeys laterKeys = later.Keys();
    ASSERT_EQ(laterKeys.size(), expected.size() + 2);
    EXPECT_EQ(laterKeys[6], (std::pair<std::string, std::string>{"ZoomOffset", "1"}));
    EXPECT_EQ(laterKeys[13],
              (std::pair<std::string, std::string>{"Terms", "Offline use allowed."}));
    EXPECT_EQ(TileSource::FromKeys(laterKeys, "9.9").Keys(), laterKeys);

    const TileSource one =
        ReadTopo({{"Url", "https://{s}.example.org/{q}"}, {"Subdomains", "t1,"}});
    const TileSource again = TileSource::FromKeys(one.Keys(), "9.9");
    EXPECT_EQ(again.Subdomains(), std::vector<std::string>{"t1"});
    EXPECT_EQ(again.TileUrl(1, 0, 1), "https://t1.example.org/1");
}

// The table the editing window builds its fields from is the reader's: the
// same keys in the order a task keeps them, with the defaults a missing key
// takes.
TEST(TileSource, ReadsByTheTableOfKeys) {
    const SourceKeys keys = ReadTopo({{"Url", "https://example.org/{z}/{x}/{y}.png"},
                                      {"ZoomOffset", "0"},
                                      {"Terms", "t"},
                                      {"Insecure", "0"}})
                                .Keys();
    std::vector<const SourceKeyRule*> listed;
    for (const SourceKeyRule& rule : kSourceKeyRules) {
        // An optional key at its default is left out.
        if (!rule.Optional || rule.Name == "Terms") {
            listed.push_back(&rule);
        }
    }
    ASSERT_EQ(keys.size(), listed.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const SourceKeyRule& rule = *listed[i];
        SCOPED_TRACE(rule.Name);
        EXPECT_EQ(keys[i].first, rule.Name);
        if (rule.Kind != SourceKeyKind::Text) {
            EXPECT_EQ(keys[i].second, std::to_string(rule.Default));
        }
        EXPECT_EQ(FindSourceKey(keys[i].first), &rule);
    }
    EXPECT_EQ(FindSourceKey("pausems"), &SourceKey("PauseMs"));
    EXPECT_EQ(FindSourceKey("Pause"), nullptr);
    EXPECT_EQ(SourceKeyHint(SourceKey("Workers")), "2");
    EXPECT_EQ(SourceKeyHint(SourceKey("Subdomains")), "abc or a,b,c");
}

}  // namespace
}  // namespace tessellon
