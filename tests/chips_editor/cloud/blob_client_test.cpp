// The blob client against a fake service: the requests as sent, the retries, a body cut short, a
// closed port, listings the emulator would not give, and clients that cannot be made.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "chips_editor/cloud/cloud_sync.h"
#include "tests/chips_editor/cloud/azurite.h"
#include "tests/chips_editor/cloud/cloud_test_support.h"
#include "tests/chips_editor/cloud/fake_blob_server.h"

namespace {

using namespace chips_editor::cloud;
using cloud_test::shown;
using fake_blob::response_t;

// A token with every character a signature may hold, sent exactly as it is.
const std::string odd_token = "?sv=2018-11-09&sr=c&sp=rl&se=2030-01-01T00%3A00%3A00Z&sig=kT%2Bq0%2Fz9%3D";

bool is_listing(const fake_blob::request_t& request) {
    return fake_blob::query_parameter(request.target, "comp") == "list";
}

// A service of one container holding `documents` (name, bytes), answering each request as the
// real one would, except where `override_for` says otherwise.
fake_blob::handler_t container_of(std::vector<std::pair<std::string, std::string>> documents,
                                  std::function<std::optional<response_t>(const fake_blob::request_t&, size_t)>
                                      override_for = {}) {
    return [documents, override_for](const fake_blob::request_t& request, size_t index) -> response_t {
        if (override_for)
            if (auto response = override_for(request, index))
                return *response;
        if (is_listing(request)) {
            std::vector<std::string> names;
            for (const auto& d : documents)
                names.push_back(d.first);
            return {200, "OK", {{"Content-Type", "application/xml"}}, fake_blob::listing_xml(names), {}};
        }
        const std::string path = request.target.substr(0, request.target.find('?'));
        for (const auto& [name, bytes] : documents)
            if (path == "/devstoreaccount1/chips-editor/" + percent_encode(name))
                return {200, "OK", {}, bytes, {}};
        return {404, "The specified blob does not exist.", {{"x-ms-error-code", "BlobNotFound"}}, {}, {}};
    };
}

connection_settings_t settings_of(const fake_blob::server& server, const std::string& token = odd_token) {
    azurite::note_secret(token);
    return {server.endpoint(), container_name, token};
}

// Short waits for the cases that exhaust the retries; the real schedule is used where one retry
// is enough, and by the progress dialog's tests.
client_options_t quick_retries() {
    client_options_t options;
    options.retry_delay = std::chrono::milliseconds(1);
    options.max_retry_delay = std::chrono::milliseconds(2);
    return options;
}

TEST(BlobClient, SendsTheTokenUnchangedTheNamesEncodedAndItsHeaders) {
    const std::string name = "boards:2.0.2:a b+c%&?#.yaml";
    fake_blob::server server(container_of({{name, "document"}}));
    cloud_test::temp_home home;
    sync_report_t report;
    // The name stays in one folder here ('/' is not in it): its target is "boards/a b+c%&?#.yaml".
    EXPECT_EQ(shown(synchronise(home.folders, settings_of(server), {}, &report)), "");
    EXPECT_EQ(cloud_test::file_bytes(home.folders.boards / "a b+c%&?#.yaml"), "document");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/devstoreaccount1/chips-editor" + odd_token + "&restype=container&comp=list");
    const std::string blob_path = "/devstoreaccount1/chips-editor/boards%3A2.0.2%3Aa%20b%2Bc%25%26%3F%23.yaml";
    EXPECT_EQ(requests[1].method, "HEAD");
    EXPECT_EQ(requests[1].target, blob_path + odd_token);
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(requests[2].target, blob_path + odd_token);
    for (const auto& request : requests) {
        EXPECT_EQ(request.headers.count("x-ms-version"), 1u) << request.target;
        EXPECT_EQ(request.headers.count("user-agent"), 1u) << request.target;
        EXPECT_EQ(request.headers.count("authorization"), 0u) << request.target;
    }
    EXPECT_EQ(requests[0].headers.at("user-agent").rfind("Pelorin-ChipsEditor/2.0.2", 0), 0u);
}

// Without a token the parameters start the query; a token given without its "?" gets one.
TEST(BlobClient, ParametersFollowWhateverTokenThereIs) {
    fake_blob::server server(container_of({}));
    for (const auto& [token, expected] : std::vector<std::pair<std::string, std::string>>{
             {"", "/devstoreaccount1/chips-editor?restype=container&comp=list&maxresults=2"},
             {"sv=1&sig=abcdefgh12", "/devstoreaccount1/chips-editor?sv=1&sig=abcdefgh12&restype=container&comp=list&maxresults=2"},
         }) {
        client_options_t options;
        options.page_size = 2;
        auto client = blob_container_client::make(settings_of(server, token), options);
        ASSERT_TRUE(client);
        EXPECT_TRUE(client->list_blob_names().empty());
        EXPECT_EQ(server.requests().back().target, expected);
    }
}

TEST(BlobClient, A503ThenA200SucceedsAfterOneRetry) {
    fake_blob::server server(container_of({{"boards:2.0.2:qx56.yaml", "board"}},
                                          [](const fake_blob::request_t&, size_t index) -> std::optional<response_t> {
                                              if (index == 0)
                                                  return response_t{503, "Service Unavailable", {}, {}, {}};
                                              return std::nullopt;
                                          }));
    cloud_test::temp_home home;
    sync_report_t report;
    EXPECT_EQ(shown(synchronise(home.folders, settings_of(server), {}, &report)), "");
    EXPECT_EQ(cloud_test::file_bytes(home.folders.boards / "qx56.yaml"), "board");
    EXPECT_EQ(report.requests.attempts, 4u); // the listing twice, then the size and the bytes
    EXPECT_EQ(report.requests.operations(), 3u);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].target, requests[1].target);
}

// Passing failures are tried three more times, then reported; a refusal is reported at once.
TEST(BlobClient, RetriesPassingFailuresThreeTimesAndNothingElse) {
    const struct {
        int status;
        size_t requests;
    } cases[] = {{408, 4}, {429, 4}, {500, 4}, {502, 4}, {503, 4}, {504, 4},
                 {400, 1}, {403, 1}, {404, 1}, {409, 1}, {501, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        fake_blob::server server([&c](const fake_blob::request_t&, size_t) {
            return response_t{c.status, "Failing", {{"x-ms-error-code", "SomeCode"}}, {}, {}};
        });
        auto client = blob_container_client::make(settings_of(server), quick_retries());
        ASSERT_TRUE(client);
        try {
            client->list_blob_names();
            ADD_FAILURE() << "no error";
        } catch (const blob_error& e) {
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.error_code(), "SomeCode");
            EXPECT_NE(std::string(e.what()).find(fmt::format("HTTP {} Failing (x-ms-error-code: SomeCode)", c.status)),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(server.requests().size(), c.requests);
        EXPECT_EQ(client->requests().attempts, c.requests);
    }
}

// A body cut short is a failed download: no document at the target, nor any temporary one beside
// it, so the next synchronisation tries again; the generic documents are installed meanwhile.
TEST(BlobClient, ABodyCutShortLeavesNoFile) {
    const std::string board(4000, 'b');
    fake_blob::server server(container_of({{"boards:2.0.2:qx56.yaml", board}},
                                          [](const fake_blob::request_t& request, size_t) -> std::optional<response_t> {
                                              if (request.method == "GET" && !is_listing(request))
                                                  return response_t{200, "OK", {}, std::string(4000, 'b'), 1000};
                                              return std::nullopt;
                                          }));
    cloud_test::temp_home home;
    sync_report_t report;
    const std::string error = shown(synchronise(home.folders, settings_of(server), quick_retries(), &report));
    EXPECT_EQ(error.rfind("Failed to download blob.", 0), 0u) << error;
    EXPECT_FALSE(std::filesystem::exists(home.folders.boards / "qx56.yaml"));
    EXPECT_EQ(cloud_test::tree_of(home.folders.boards), std::set<std::string>{"generic.yaml"});
    EXPECT_EQ(report.requests.attempts, 1u + 1u + 4u); // the cut download tried four times
}

TEST(BlobClient, ABodyCutShortOnceIsMendedByTheRetry) {
    const std::string board(4000, 'b');
    fake_blob::server server(container_of(
        {{"boards:2.0.2:qx56.yaml", board}}, [](const fake_blob::request_t& request, size_t index) -> std::optional<response_t> {
            if (request.method == "GET" && !is_listing(request) && index == 2)
                return response_t{200, "OK", {}, std::string(4000, 'b'), 10};
            return std::nullopt;
        }));
    cloud_test::temp_home home;
    EXPECT_EQ(shown(synchronise(home.folders, settings_of(server), quick_retries())), "");
    EXPECT_EQ(cloud_test::file_bytes(home.folders.boards / "qx56.yaml"), board);
}

// Sizes that do not agree, or that no document could have, end the download before anything is
// written.
TEST(BlobClient, ASizeThatDoesNotHoldIsAnError) {
    const struct {
        const char* name;
        std::string length;
        const char* text;
    } cases[] = {
        {"larger than any document", std::to_string(max_blob_size + 1), "more than a document can be"},
        {"not a number", "12abc", "gave no size"},
        {"larger than the body", "5000", "Failed to download blob."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_blob::server server(container_of(
            {{"boards:2.0.2:qx56.yaml", "small"}},
            [&c](const fake_blob::request_t& request, size_t) -> std::optional<response_t> {
                if (request.method == "HEAD")
                    return response_t{200, "OK", {{"Content-Length", c.length}}, {}, {}};
                return std::nullopt;
            }));
        cloud_test::temp_home home;
        const std::string error = shown(synchronise(home.folders, settings_of(server), quick_retries()));
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
        EXPECT_FALSE(std::filesystem::exists(home.folders.boards / "qx56.yaml"));
    }
}

TEST(BlobClient, AClosedPortIsAnErrorAndTheGenericDocumentsAreInstalled) {
    cloud_test::temp_home home;
    const connection_settings_t settings{fmt::format("http://127.0.0.1:{}/devstoreaccount1", azurite::free_port()),
                                         container_name, odd_token};
    sync_report_t report;
    const std::string error = shown(synchronise(home.folders, settings, quick_retries(), &report));
    EXPECT_NE(error.find("Listing the blobs of container \"chips-editor\" failed"), std::string::npos) << error;
    EXPECT_NE(error.find("connect"), std::string::npos) << error;
    EXPECT_EQ(report.requests.attempts, 4u);
    for (const std::string& name : chips_editor::generic_document_names())
        EXPECT_TRUE(std::filesystem::exists(home.folders.version / name)) << name;
}

// Listings the emulator does not give: a page marker handed back unchanged (which would page
// forever), an answer that is no listing, a name sent percent-encoded.
TEST(BlobClient, ListingsAreReadWithCare) {
    const struct {
        const char* name;
        std::string body;
        std::vector<std::string> names; // when the listing is read
        const char* error;              // when it is not
    } cases[] = {
        {"a repeated marker", fake_blob::listing_xml({"a"}, "again"), {}, "repeated its page marker"},
        {"not a listing", "<Error><Code>X</Code></Error>", {}, "not a blob listing"},
        {"broken XML", "<EnumerationResults><Blobs><Blob><Name>a</Blob>", {}, "could not be read"},
        {"an encoded name",
         "<EnumerationResults><Blobs><Blob><Name Encoded=\"true\">boards%3A2.0.2%3A%01.yaml</Name></Blob></Blobs>"
         "<NextMarker/></EnumerationResults>",
         {"boards:2.0.2:\x01.yaml"},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_blob::server server([&c](const fake_blob::request_t& request, size_t) {
            // The repeated marker is only repeated once asked for it.
            if (std::string(c.name) == "a repeated marker" && fake_blob::query_parameter(request.target, "marker").empty())
                return response_t{200, "OK", {}, fake_blob::listing_xml({"first"}, "again"), {}};
            return response_t{200, "OK", {}, c.body, {}};
        });
        auto client = blob_container_client::make(settings_of(server), quick_retries());
        ASSERT_TRUE(client);
        try {
            EXPECT_EQ(client->list_blob_names(), c.names);
            EXPECT_EQ(c.error, nullptr);
        } catch (const blob_error& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        EXPECT_LE(server.requests().size(), 2u);
    }
}

// A client that cannot be made is an error with its reason, never a synchronisation that succeeds
// with nothing downloaded; the reason never holds the token.
TEST(BlobClient, AClientThatCannotBeMadeIsAnError) {
    const std::string token = "?sv=2018-11-09&sig=c2VjcmV0IHNpZ25hdHVyZSBoZXJl";
    azurite::note_secret(token);
    const struct {
        const char* name;
        std::string endpoint;
        std::string token;
        const char* reason;
    } cases[] = {
        {"no endpoint", "", token, "No storage endpoint is configured"},
        {"blank endpoint", "  ", token, "No storage endpoint is configured"},
        {"another scheme", "ftp://127.0.0.1/devstoreaccount1", token, "not an http or https URL"},
        {"no host", "http:///devstoreaccount1", token, "not an http or https URL"},
        {"a query of its own", "http://127.0.0.1/x?" + token.substr(1), token, "not an http or https URL"},
        {"credentials", "http://user:pw@127.0.0.1/x", token, "not an http or https URL"},
        {"a blank in the token", "http://127.0.0.1:1/x", token + " x", "not a URL query string"},
        {"a fragment in the token", "http://127.0.0.1:1/x", token + "#x", "not a URL query string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(blob_container_client::make({c.endpoint, container_name, c.token}, {}, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(why.find(cloud_test::signature_of(token)), std::string::npos) << why;
        cloud_test::temp_home home;
        sync_report_t report;
        const std::string error = shown(synchronise(home.folders, {c.endpoint, container_name, c.token}, {}, &report));
        EXPECT_EQ(error, why);
        EXPECT_EQ(report.requests.attempts, 0u);
        EXPECT_TRUE(std::filesystem::exists(home.folders.boards / "generic.yaml"));
    }
}

// What the service sends back in an error never shows the token, nor any query string of a
// request: the service echoes the request's query (as sent, decoded, encoded again, the signature
// alone) in its error code, its status line or its error body, also where the error code is long
// enough to be cut inside the signature.
TEST(BlobClient, AnEchoedQueryNeverShowsTheToken) {
    const std::string signature = "N8q2+k3Zp9/aXw4vB7mQ1sT6yR0cL5eH2uJ8dF3gK9o=";
    const std::string token =
        "?sv=2021-08-06&ss=b&srt=co&sp=rl&se=2030-01-01T00%3A00%3A00Z&sig=" + percent_encode(signature);
    azurite::note_secret(token);
    const auto query_of = [](const fake_blob::request_t& request) {
        return request.target.substr(request.target.find('?'));
    };
    const auto blanked = [](std::string text) {
        std::replace(text.begin(), text.end(), '+', ' ');
        return text;
    };
    // A refusal whose error code is "AuthenticationFailed" and the text given.
    const auto refused_with = [](const std::string& code) {
        return response_t{403, "Forbidden", {{"x-ms-error-code", "AuthenticationFailed" + code}}, {}, {}};
    };
    std::string lower = percent_encode(signature); // only the hex digits of each escape in lower case
    for (size_t at = lower.find('%'); at != std::string::npos; at = lower.find('%', at + 1))
        for (size_t i = at + 1; i <= at + 2; ++i)
            lower[i] = char(std::tolower(static_cast<unsigned char>(lower[i])));
    const struct {
        const char* name;
        std::function<response_t(const fake_blob::request_t&)> answer;
    } cases[] = {
        {"the query as sent, cut inside the signature", [&](const auto& r) { return refused_with(query_of(r)); }},
        {"the query decoded", [&](const auto& r) { return refused_with(" " + percent_decode(query_of(r))); }},
        {"the query decoded as a form",
         [&](const auto& r) { return refused_with(" " + blanked(percent_decode(query_of(r)))); }},
        {"the query encoded again", [&](const auto& r) { return refused_with(":" + percent_encode(query_of(r))); }},
        {"the query without its mark", [&](const auto& r) { return refused_with(" " + query_of(r).substr(1)); }},
        {"the signature alone, cut inside it",
         [&](const auto&) { return refused_with(" " + std::string(60, 'x') + " " + signature); }},
        {"the signature alone, encoded in lower case", [&](const auto&) { return refused_with(" " + lower); }},
        {"the query in the status line",
         [&](const auto& r) {
             response_t answer = refused_with("");
             answer.reason = "Server failed to authenticate " + r.target;
             return answer;
         }},
        {"the query in the error body",
         [&](const auto& r) {
             std::string target; // as XML writes it
             for (const char c : r.target)
                 target += c == '&' ? std::string("&amp;") : std::string(1, c);
             return response_t{
                 403, "Forbidden", {}, "<Error><Code>AuthenticationFailed " + target + "</Code></Error>", {}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_blob::server server([&c](const fake_blob::request_t& request, size_t) { return c.answer(request); });
        auto client = blob_container_client::make(settings_of(server, token), quick_retries());
        ASSERT_TRUE(client);
        std::string text, code;
        try {
            client->list_blob_names();
            ADD_FAILURE() << "no error";
        } catch (const blob_error& e) {
            text = e.what();
            code = e.error_code();
        }
        cloud_test::temp_home home;
        const std::string synchronised = shown(synchronise(home.folders, settings_of(server, token), quick_retries()));
        for (const std::string& seen : {text, code, synchronised}) {
            // Not one piece of the signature, in any form, nor any parameter of a request.
            for (const std::string& secret : {signature, percent_encode(signature), blanked(signature), lower})
                for (size_t at = 0; at + 8 <= secret.size(); ++at)
                    EXPECT_EQ(seen.find(secret.substr(at, 8)), std::string::npos)
                        << "\"" << secret.substr(at, 8) << "\" of the signature in: " << seen;
            for (const char* parameter : {"sv=", "sp=", "se=", "sig=", "restype", "comp", "2030-01-01"})
                EXPECT_EQ(seen.find(parameter), std::string::npos) << parameter << " in: " << seen;
        }
        EXPECT_NE(text.find("HTTP 403"), std::string::npos) << text;
        EXPECT_NE(code.find("AuthenticationFailed"), std::string::npos) << code;
        EXPECT_NE(synchronised.find("AuthenticationFailed"), std::string::npos) << synchronised;
    }
}

// Pieces of the signature, not whole forms of it: every run of twelve or more of its characters
// goes, cut, split, escaped for a JSON string or XML, encoded once or twice or in part, and the
// words around it stay; a run of eleven is no longer a telling piece and stays.
TEST(BlobClient, EveryPieceOfTheSignatureGoesHoweverItIsCutOrEscaped) {
    const std::string signature = "N8q2+k3Zp9/aXw4vB7mQ1sT6yR0cL5eH2uJ8dF3gK9o="; // 44 characters
    const std::string token = "?sv=2021-08-06&sr=c&sp=rl&sig=" + percent_encode(signature);
    const cloud_test::signature_forms_t f(signature);
    const struct {
        const char* name;
        std::string echo;
        std::string left; // what the text becomes
    } cases[] = {
        {"its first 19 characters", "sig " + f.raw.substr(0, 19) + " end", "sig <token> end"},
        {"its last 20 characters", "sig " + f.raw.substr(24) + " end", "sig <token> end"},
        {"twelve from its middle", "sig " + f.raw.substr(15, 12) + " end", "sig <token> end"},
        {"eleven from its middle", "sig " + f.raw.substr(15, 11) + " end", "sig " + f.raw.substr(15, 11) + " end"},
        {"split in two by a blank", "sig " + f.raw.substr(0, 22) + " " + f.raw.substr(22) + " end",
         "sig <token> <token> end"},
        {"split in three by line ends", f.raw.substr(0, 14) + "\n" + f.raw.substr(14, 15) + "\n" + f.raw.substr(29),
         "<token>\n<token>\n<token>"},
        {"JSON-escaped, cut", "{\"sig\":\"" + f.json.substr(0, 30) + "\"}", "{\"sig\":\"<token>\"}"},
        {"JSON-escaped with \\u, whole", "{\"sig\":\"" + f.json_unicode + "\"}", "{\"sig\":\"<token>\"}"},
        {"encoded, in lower-case hex, cut", "sig=" + f.lower.substr(3, 30) + "&x", "sig=<token>&x"},
        {"encoded twice", "sig " + f.twice_encoded + " end", "sig <token> end"},
        {"encoded in part",
         "sig " + f.raw.substr(0, 4) + "%2b" + f.raw.substr(5, 5) + "%2F" + f.raw.substr(11, 8) + " end",
         "sig <token> end"},
        {"blanked as a form reads it, cut", "sig " + f.blanked.substr(0, 16) + " end", "sig <token> end"},
        {"in XML's character references", "<Code>" + f.xml.substr(0, 40) + "</Code>", "<Code><token></Code>"},
        {"in another case", "sig " + QString::fromStdString(f.raw.substr(3, 14)).toUpper().toStdString() + " end",
         "sig <token> end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redact_token(c.echo, token), c.left);
    }
    // A token without a signature, or with one too short for a piece, changes nothing else.
    EXPECT_EQ(redact_token("sig " + f.raw.substr(0, 19) + " end", "?sv=2021-08-06&sr=c"),
              "sig " + f.raw.substr(0, 19) + " end");
    EXPECT_EQ(redact_token("a plain text of its own", "?sr=c&sig=abc"), "a plain text of its own");

    // And so a user is shown none of it, wherever the service puts its echo.
    for (const auto& c : cases) {
        if (c.echo == c.left)
            continue;
        SCOPED_TRACE(c.name);
        for (const auto& where : {"status line", "error code", "error body"}) {
            SCOPED_TRACE(where);
            const std::string w = where;
            if (w != "error body" && c.echo.find('\n') != std::string::npos)
                continue; // a header holds one line
            fake_blob::server server([&](const fake_blob::request_t&, size_t) {
                if (w == "status line")
                    return response_t{403, "Forbidden " + c.echo, {}, {}, {}};
                if (w == "error code")
                    return response_t{
                        403, "Forbidden", {{"x-ms-error-code", "AuthenticationFailed " + c.echo}}, {}, {}};
                std::string escaped; // as XML writes it
                for (const char ch : c.echo)
                    escaped += ch == '&' ? std::string("&amp;") : ch == '<' ? std::string("&lt;") : std::string(1, ch);
                return response_t{
                    403, "Forbidden", {}, "<Error><Code>AuthenticationFailed " + escaped + "</Code></Error>", {}};
            });
            cloud_test::temp_home home;
            const std::string synchronised =
                shown(synchronise(home.folders, settings_of(server, token), quick_retries()));
            EXPECT_NE(synchronised.find("HTTP 403"), std::string::npos) << synchronised;
            EXPECT_EQ(f.piece_in(synchronised), "") << synchronised;
        }
    }
}

// Plain http reaches only a service on this computer: anywhere else the token would cross the
// network unencrypted, and the endpoint is refused in words before any request is made.
TEST(BlobClient, PlainHttpIsTakenOnlyForThisComputer) {
    const std::string token = "?sv=2018-11-09&sig=c2VjcmV0IHNpZ25hdHVyZSBoZXJl";
    azurite::note_secret(token);
    const struct {
        std::string endpoint;
        bool taken;
    } cases[] = {
        {"http://127.0.0.1:10000/devstoreaccount1", true},
        {"http://127.255.3.9/x", true},
        {"http://localhost:10000/devstoreaccount1", true},
        {"HTTP://LocalHost/x", true},
        {"http://[::1]:10000/devstoreaccount1", true},
        {"https://account.blob.example.invalid", true},
        {"https://10.0.0.7:443/x", true},
        {"http://account.blob.example.invalid", false},
        {"http://10.0.0.7/x", false},
        {"http://192.168.1.20:10000/devstoreaccount1", false},
        {"http://128.0.0.1/x", false},
        {"http://127.0.0.1.example.invalid/x", false},
        {"http://localhost.example.invalid/x", false},
        {"http://127.1/x", false},
        {"http://2130706433/x", false},
        {"http://127.0.0.256/x", false},
        {"http://[::2]/x", false},
        {"http://[0:0:0:0:0:0:0:2]:80/x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        std::string why;
        const bool made = blob_container_client::make({c.endpoint, container_name, token}, {}, &why) != nullptr;
        EXPECT_EQ(made, c.taken) << why;
        // Making a client sends nothing; a synchronisation would, and only a refused endpoint,
        // which sends nothing either, is synchronised with: no test reaches another computer.
        if (made)
            continue;
        EXPECT_EQ(why, "The storage endpoint \"" + c.endpoint +
                           "\" is refused: over plain http the shared-access token would travel unencrypted. http is "
                           "accepted only for a blob service on this computer (localhost, 127.0.0.1 or [::1]); give "
                           "the endpoint as an https URL.");
        cloud_test::temp_home home;
        sync_report_t report;
        EXPECT_EQ(shown(synchronise(home.folders, {c.endpoint, container_name, token}, {}, &report)), why);
        EXPECT_EQ(report.requests.attempts, 0u);
    }
}

// The generic installation's own failure follows the download's after a line break.
TEST(BlobClient, AFailedGenericInstallationIsAddedToTheError) {
    cloud_test::temp_home home;
    const connection_settings_t settings{"", container_name, ""};
    const std::string error = shown(synchronise(home.folders, settings, {}, nullptr, {}, "/nonexistent-generic"));
    const auto line = error.find('\n');
    ASSERT_NE(line, std::string::npos) << error;
    EXPECT_EQ(error.substr(0, line).rfind("No storage endpoint is configured", 0), 0u) << error;
    EXPECT_NE(error.find("Cannot install", line), std::string::npos) << error;
}

} // namespace
