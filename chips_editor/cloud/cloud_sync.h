#pragma once
// The synchronisation of the cloud container into the editor's version folder: each blob named
// "<folder>:2.0.2:<document>" is stored as version folder / folder / document, unless a document
// of that name is already there (installed, downloaded or edited by the user: never overwritten).
// Names of another version, or with any other shape, are skipped, and so is every name whose
// target would leave the version folder: backslashes, "." or ".." parts, absolute names, and
// subfolders that are links to elsewhere. A document is written to a temporary name beside its
// target and renamed into place only when whole, so a failed download leaves nothing behind and is
// tried again next time.
//
// When anything fails (no client can be made, the listing, a download, a write), the generic
// documents are installed instead and the error text comes back; the documents stored before the
// failure stay.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "chips_editor/cloud/blob_client.h"
#include "chips_editor/model/editor_files.h"

namespace chips_editor::cloud {

// The subfolder and document named by a blob of the editor's version: "boards:2.0.2:qx56.yaml"
// gives ("boards", "qx56.yaml"). The whole name must be two colons apart: group, the version
// itself (its dots are dots, not any character), document. Nothing for any other name.
std::optional<std::pair<std::string, std::string>> match_blob_name(const std::string& name,
                                                                   const std::string& version = editor_version);

// Where the blob's document goes in `version_folder`, or nothing when the name is not of this
// version or its target would not stay inside the folder once links are followed.
std::optional<std::filesystem::path> blob_target(const std::string& name,
                                                 const std::filesystem::path& version_folder);

// What one synchronisation did, blob by blob.
struct sync_report_t {
    std::vector<std::string> downloaded; // stored in the version folder
    std::vector<std::string> present;    // their document was already there
    std::vector<std::string> skipped;    // another version, another shape, or outside the folder
    request_counts_t requests;           // what the client asked the service
};

// Called on the synchronising thread: `done` of `total` blobs handled, `name` the one now fetched
// (empty while the names are listed).
using sync_progress_t = std::function<void(size_t done, size_t total, const std::string& name)>;

// Synchronises the container of `settings` into the folders. Returns nothing on success, or the
// error text: the failure's, and the generic installation's after a line break when that failed
// too. A cancel (client_options_t::cancel) counts as a failure: "The download was cancelled.".
// The texts never hold the token.
std::optional<std::string> synchronise(const editor_folders_t& folders, const connection_settings_t& settings,
                                       const client_options_t& options = {}, sync_report_t* report = nullptr,
                                       const sync_progress_t& progress = {},
                                       const QString& generic_source = generic_documents_source());

} // namespace chips_editor::cloud
