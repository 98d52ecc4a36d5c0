// A mail server's bytes, as fuzz input, through the response guard and the
// stream libetpan reads, into every IMAP command the program sends, in the
// order of a sync, a body fetch and a flag change.
//
// Build and run (from the checkout):
//   CC=clang CXX=clang++ cmake -S fuzz -B build/fuzz -G Ninja && cmake --build build/fuzz
//   mkdir -p build/fuzz/corpus && cp fuzz/seeds/imap/* build/fuzz/corpus/
//   build/fuzz/imap_session_fuzz -max_len=300000 -timeout=10 -rss_limit_mb=2048 \
//       -max_total_time=1800 build/fuzz/corpus
// The seeds are recorded Dovecot sessions (fuzz/record-seeds.py). The first
// byte of an input picks the size of the pieces the "socket" delivers.
#include "mail/transport/MailChannel.h"

#include <libetpan/libetpan.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>

namespace {

using tarno::mail::MailChannel;
using tarno::mail::MailResponseGuard;
using tarno::mail::MailTransport;

class MemoryTransport final : public MailTransport
{
public:
    MemoryTransport(const uint8_t* data, size_t size, size_t piece) : m_data(data), m_size(size), m_piece(piece) {}

    Io read(char* buffer, size_t size) override
    {
        if (m_closed || m_at >= m_size)
            return {Status::closed, 0};
        const size_t n = std::min({size, m_piece, m_size - m_at});
        std::memcpy(buffer, m_data + m_at, n);
        m_at += n;
        return {Status::ok, n};
    }
    Io write(const char*, size_t size) override
    {
        return m_closed ? Io{Status::broken, 0} : Io{Status::ok, size};
    }
    void close() override { m_closed = true; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_piece;
    size_t m_at = 0;
    bool m_closed = false;
};

// What the session reads of an answer, so that every field libetpan filled
// is touched.
size_t walk(clist* result, const std::set<uint32_t>& asked)
{
    size_t seen = 0;
    for (clistiter* it = result ? clist_begin(result) : nullptr; it; it = clist_next(it)) {
        auto* msg = static_cast<mailimap_msg_att*>(clist_content(it));
        uint32_t uid = 0;
        for (clistiter* i = clist_begin(msg->att_list); i; i = clist_next(i)) {
            auto* item = static_cast<mailimap_msg_att_item*>(clist_content(i));
            if (item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC)
                continue;
            mailimap_msg_att_static* att = item->att_data.att_static;
            switch (att->att_type) {
            case MAILIMAP_MSG_ATT_UID:
                uid = att->att_data.att_uid;
                break;
            case MAILIMAP_MSG_ATT_ENVELOPE:
                if (mailimap_envelope* env = att->att_data.att_env) {
                    seen += env->env_subject ? std::strlen(env->env_subject) : 0;
                    if (env->env_from && env->env_from->frm_list)
                        for (clistiter* a = clist_begin(env->env_from->frm_list); a; a = clist_next(a)) {
                            auto* ad = static_cast<mailimap_address*>(clist_content(a));
                            seen += ad->ad_mailbox_name ? std::strlen(ad->ad_mailbox_name) : 0;
                        }
                }
                break;
            case MAILIMAP_MSG_ATT_BODY_SECTION:
                if (att->att_data.att_body_section && att->att_data.att_body_section->sec_body_part)
                    seen += att->att_data.att_body_section->sec_length;
                break;
            default:
                break;
            }
        }
        seen += asked.count(uid);
    }
    return seen;
}

int fetch(mailimap* session, mailimap_set* set, std::initializer_list<mailimap_fetch_att*> atts,
          const std::set<uint32_t>& asked)
{
    mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
    for (auto* att : atts)
        mailimap_fetch_type_new_fetch_att_list_add(type, att);
    clist* result = nullptr;
    const int rc = mailimap_uid_fetch(session, set, type, &result);
    mailimap_set_free(set);
    mailimap_fetch_type_free(type);
    if (rc == MAILIMAP_NO_ERROR) {
        walk(result, asked);
        mailimap_fetch_list_free(result);
    }
    return rc;
}

bool alive(int rc)
{
    return rc != MAILIMAP_ERROR_STREAM && rc != MAILIMAP_ERROR_PARSE;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = data[0] == 0xff ? 65536 : size_t(data[0] % 97) + 1;
    auto channel = MailChannel::create(std::make_unique<MemoryTransport>(data + 1, size - 1, piece),
                                       MailResponseGuard::Protocol::imap);
    mailimap* session = mailimap_new(0, nullptr);
    mailstream* stream = channel->openStream();
    int rc = mailimap_connect(session, stream);
    if (rc != MAILIMAP_NO_ERROR_AUTHENTICATED && rc != MAILIMAP_NO_ERROR_NON_AUTHENTICATED) {
        mailimap_free(session);
        return 0;
    }
    if (rc == MAILIMAP_NO_ERROR_NON_AUTHENTICATED)
        rc = mailimap_login(session, "user@localhost", "secret");
    if (alive(rc))
        rc = mailimap_select(session, "INBOX");
    if (alive(rc) && session->imap_selection_info)
        (void)session->imap_selection_info->sel_uidnext;
    if (alive(rc))
        rc = fetch(session, mailimap_set_new_interval(1, 3), {mailimap_fetch_att_new_uid()}, {1, 2, 3});
    if (alive(rc)) {
        clist* names = clist_new();
        clist_append(names, strdup("References"));
        mailimap_set* set = mailimap_set_new_empty();
        for (uint32_t uid : {1u, 2u, 3u})
            mailimap_set_add_single(set, uid);
        rc = fetch(session, set,
                   {mailimap_fetch_att_new_uid(), mailimap_fetch_att_new_envelope(),
                    mailimap_fetch_att_new_body_peek_section(
                        mailimap_section_new_header_fields(mailimap_header_list_new(names)))},
                   {1, 2, 3});
    }
    if (alive(rc))
        rc = fetch(session, mailimap_set_new_single(2),
                   {mailimap_fetch_att_new_uid(), mailimap_fetch_att_new_body_peek_section(mailimap_section_new(nullptr))},
                   {2});
    if (alive(rc)) {
        clist* result = nullptr;
        mailimap_search_key* key = mailimap_search_key_new_all();
        rc = mailimap_uid_search(session, "UTF-8", key, &result);
        mailimap_search_key_free(key);
        if (rc == MAILIMAP_NO_ERROR)
            mailimap_search_result_free(result);
    }
    if (alive(rc)) {
        clist* list = nullptr;
        rc = mailimap_list(session, "", "*", &list);
        if (rc == MAILIMAP_NO_ERROR && list)
            mailimap_list_result_free(list);
    }
    if (alive(rc)) {
        mailimap_flag_list* flags = mailimap_flag_list_new_empty();
        mailimap_flag_list_add(flags, mailimap_flag_new_seen());
        mailimap_store_att_flags* store = mailimap_store_att_flags_new_add_flags(flags);
        mailimap_set* set = mailimap_set_new_single(2);
        rc = mailimap_uid_store(session, set, store);
        mailimap_set_free(set);
        mailimap_store_att_flags_free(store);
    }
    mailimap_free(session);
    return 0;
}
