// The asynchronous client: one worker thread runs the requests in the order
// they were made against a synchronous PlayerApi (the embedded core or HTTP)
// and hands each reply to the poster, so no reply ever runs inside its call.
#include "backend/client.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "backend/http_player_api.h"
#include "backend/service.h"
#include "backend/tickets.h"
#include "backend/time_format.h"

namespace backend {

namespace {

using ApiOpener = std::function<Result<std::unique_ptr<PlayerApi>>()>;

// Public methods pack their arguments into a job and pass it to submit(), which queues it. work()
// takes jobs from the queue on the worker thread, run() executes them against api_ with the
// current ticket, and the result goes out through poster_. Session state (ticket_, custom_id_) is
// touched only by jobs, so it needs no lock.
class QueuedClient : public Client {
 public:
  // open is only stored here. run() calls it on the worker when the first request arrives, so
  // construction does not wait for storage, and an opening error reaches that request's reply.
  QueuedClient(ApiOpener open, Poster poster)
      : open_(std::move(open)), poster_(std::move(poster)), worker_([this] { work(); }) {}

  // Waits for the request in progress, if there is one, and drops those still queued without
  // calling their replies.
  ~QueuedClient() override {
    {
      // The flag changes under the mutex so that the worker cannot test it, miss the notification
      // and then sleep forever, which would hang join().
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
  }

  // Passes false for needs_ticket, since this is the call that obtains the ticket.
  void login(std::string custom_id, bool create, Reply<LoginReply> done) override {
    submit<LoginReply>(
        std::move(done), false,
        [this, custom_id, create](PlayerApi& api, const std::string&) -> Result<LoginReply> {
          return logged_in_as(custom_id, api.login(custom_id, create));
        });
  }

  // Follows the worker's progress, not the calls made: it stays false after login() returns, until
  // the queued login has succeeded.
  bool logged_in() const override { return logged_in_; }

  void get_inventory(Reply<Balances> done) override {
    submit<Balances>(std::move(done), true, [](PlayerApi& api, const std::string& ticket) {
      return api.inventory(ticket);
    });
  }

  void add_currency_once(CurrencyChange change, Reply<CurrencyReceipt> done) override {
    submit_change(std::move(change), true, std::move(done));
  }

  void subtract_currency_once(CurrencyChange change, Reply<CurrencyReceipt> done) override {
    submit_change(std::move(change), false, std::move(done));
  }

  void get_user_data(std::vector<std::string> keys, Reply<StringMap> done) override {
    submit<StringMap>(std::move(done), true, [keys](PlayerApi& api, const std::string& ticket) {
      return api.user_data(ticket, keys);
    });
  }

  // The empty list passed to the API is its remove argument, so this call sets entries and asks
  // for no removal.
  void update_user_data(StringMap set, Reply<Done> done) override {
    submit<Done>(std::move(done), true, [set](PlayerApi& api, const std::string& ticket) {
      return api.update_user_data(ticket, set, {});
    });
  }

  void get_title_data(std::vector<std::string> keys, Reply<StringMap> done) override {
    submit<StringMap>(std::move(done), true, [keys](PlayerApi& api, const std::string& ticket) {
      return api.title_data(ticket, keys);
    });
  }

  void get_server_time(Reply<ServerTime> done) override {
    submit<ServerTime>(std::move(done), true,
                       [](PlayerApi& api, const std::string& ticket) -> Result<ServerTime> {
                         auto ms = api.server_time(ticket);
                         // The error is returned as it is; formatting needs a real time value.
                         if (!ms) return ms.error();
                         return ServerTime{ms.value(), format_server_time(ms.value())};
                       });
  }

  void send_event(EventInput event, Reply<Done> done) override {
    submit<Done>(std::move(done), true, [event](PlayerApi& api, const std::string& ticket) {
      return api.record_event(ticket, event);
    });
  }

  void purchase_once(PurchaseRequest request, Reply<PurchaseReceipt> done) override {
    submit<PurchaseReceipt>(
        std::move(done), true,
        [request = std::move(request)](PlayerApi& api, const std::string& ticket) {
          return api.purchase(ticket, request);
        });
  }

  void get_items(Reply<std::vector<OwnedItem>> done) override {
    submit<std::vector<OwnedItem>>(
        std::move(done), true,
        [](PlayerApi& api, const std::string& ticket) { return api.items(ticket); });
  }

  void save_progress(std::string record, Reply<ProgressRecord> done) override {
    submit<ProgressRecord>(std::move(done), true,
                           [record = std::move(record)](PlayerApi& api, const std::string& ticket) {
                             return api.save_progress(ticket, record);
                           });
  }

  void make_code(std::string kind, Reply<std::string> done) override {
    submit<std::string>(std::move(done), true,
                        [kind = std::move(kind)](PlayerApi& api, const std::string& ticket) {
                          return api.make_code(ticket, kind);
                        });
  }

  // custom_id_ is read when the job runs, not when the call is made, so a login queued just before
  // this request already counts.
  void preview_link(std::string code, Reply<LinkPreview> done) override {
    submit<LinkPreview>(std::move(done), true,
                        [this, code = std::move(code)](PlayerApi& api, const std::string& ticket) {
                          return api.preview_link(ticket, custom_id_, code);
                        });
  }

  // A successful redeem replaces the ticket through logged_in_as(), so requests queued behind it
  // run with the new one.
  void redeem_link(std::string code, Reply<LoginReply> done) override {
    submit<LoginReply>(
        std::move(done), true,
        [this, code = std::move(code)](PlayerApi& api,
                                       const std::string& ticket) -> Result<LoginReply> {
          return logged_in_as(custom_id_, api.redeem_link(ticket, custom_id_, code));
        });
  }

  void get_links(Reply<std::vector<AccountLink>> done) override {
    submit<std::vector<AccountLink>>(
        std::move(done), true,
        [](PlayerApi& api, const std::string& ticket) { return api.links(ticket); });
  }

  void unlink(std::string custom_id, Reply<Done> done) override {
    submit<Done>(std::move(done), true,
                 [custom_id = std::move(custom_id)](PlayerApi& api, const std::string& ticket) {
                   return api.unlink(ticket, custom_id);
                 });
  }

 private:
  // On the worker thread: a login's ticket is the one every later call sends.
  Result<LoginReply> logged_in_as(const std::string& custom_id, Result<Login> login) {
    // A failed login returns before any assignment, so an earlier session keeps its ticket and
    // custom id.
    if (!login) return login.error();
    ticket_ = std::move(login.value().ticket);
    custom_id_ = custom_id;
    // Set before the reply is posted, so a caller that sees the successful reply does not find the
    // flag still waiting for this login.
    logged_in_ = true;
    return LoginReply{login.value().created, std::move(login.value().profile)};
  }

  // Shared by both currency calls; add picks the API method once the job runs. The idempotency key
  // travels with the change unaltered.
  void submit_change(CurrencyChange change, bool add, Reply<CurrencyReceipt> done) {
    submit<CurrencyReceipt>(
        std::move(done), true,
        [change = std::move(change), add](PlayerApi& api, const std::string& ticket) {
          const CurrencyRequest request{change.code, change.amount, change.idempotency_key,
                                        change.reason};
          return add ? api.add_currency(ticket, request) : api.subtract_currency(ticket, request);
        });
  }

  template <class T, class Job>
  void submit(Reply<T> done, bool needs_ticket, Job job) {
    // The task goes into a std::function, which requires it to be copyable, so a job must not
    // capture a move-only value such as a unique_ptr.
    auto task = [this, done = std::move(done), needs_ticket, job = std::move(job)]() {
      Result<T> result = run<T>(needs_ticket, job);
      // The posted closure holds copies of done and result and no pointer to the client, so the
      // poster may run it after the client is gone.
      poster_([done, result]() {
        // An empty callback is allowed: the request still runs and its result is discarded.
        if (done) done(result);
      });
    };
    {
      // The lock covers the push alone. Notifying after its release lets the worker take the mutex
      // as soon as it wakes.
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

  // On the worker thread.
  template <class T, class Job>
  Result<T> run(bool needs_ticket, Job& job) {
    // An exception that left the worker's thread function would end the process, so one from
    // opening or from the job becomes an internal error reply.
    try {
      // Opened once and then reused. When opening fails api_ stays null, so the next request tries
      // again instead of failing for good.
      if (!api_) {
        auto opened = open_();
        if (!opened) return opened.error();
        api_ = std::move(opened.value());
      }
      // Answers without calling the API. If three requests are queued and the first gets
      // invalid_ticket, the other two end here with not_logged_in, unless a login runs in between.
      if (needs_ticket && ticket_.empty())
        return make_error(errc::not_logged_in, "log in before calling the backend");
      Result<T> result = job(*api_, ticket_);
      // Limited to requests that sent the ticket, so a failing login does not end an existing
      // session.
      if (needs_ticket && !result && result.error().code == errc::invalid_ticket) {
        // Expired or revoked: the game must log in again before anything else can
        // reach the backend, and it only does so while logged_in() says no.
        ticket_.clear();
        logged_in_ = false;
      }
      return result;
    } catch (const std::exception& e) {
      return make_error(errc::internal, e.what());
    }
  }

  void work() {
    for (;;) {
      // Declared inside the loop so that a finished task and its captures are destroyed before the
      // worker waits again.
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wake-ups as well as a notification sent before the worker
        // began to wait.
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Tested before the queue is read, so stopping wins over pending work.
        if (stopping_) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs with the mutex released; otherwise a slow request would block callers inside
      // submit().
      task();
    }
  }

  ApiOpener open_;
  Poster poster_;
  std::unique_ptr<PlayerApi> api_;  // worker thread only
  std::string ticket_;              // worker thread only
  std::string custom_id_;           // worker thread only: the device logged in
  // Atomic because the worker writes it while other threads may read it through logged_in().
  std::atomic<bool> logged_in_{false};
  // Guards queue_ and stopping_, the two values that wake_ waits on.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread worker_;  // last: starts after everything it uses
};

// Default title data: one file per entry, named after its key ("Tiers.json").
Result<StringMap> read_title_dir(const std::string& dir) {
  StringMap entries;
  // No directory means no default entries, which is a success.
  if (dir.empty()) return entries;
  std::error_code error;
  // If the directory cannot be opened, error is set and the iterator equals the end, so the loop
  // is skipped and the check after it reports the failure.
  for (const auto& file : std::filesystem::directory_iterator(dir, error)) {
    if (file.path().extension() != ".json") continue;
    std::ifstream in(file.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that did not open leaves in failed without eof. An empty file marks only text as
    // failed, so it is kept as an empty entry.
    if (!in && !in.eof())
      return make_error(errc::storage_error, "cannot read " + file.path().string());
    // stem() drops just the last extension: "Tiers.json" gives "Tiers" and "a.b.json" gives "a.b".
    entries[file.path().stem().string()] = text.str();
  }
  if (error) return make_error(errc::storage_error, "cannot read " + dir + ": " + error.message());
  return entries;
}

}  // namespace

std::string new_idempotency_key() {
  auto random = new_ticket();
  if (random) return random->substr(0, 32);
  // No kernel randomness: still unique enough within one device's queue.
  static std::atomic<uint64_t> counter{0};
  // The counter separates keys made within one millisecond, as in t5000-0 and t5000-1. It restarts
  // at 0 with the process, where the clock part tells the runs apart.
  return "t" + std::to_string(system_clock_ms()) + "-" + std::to_string(counter++);
}

std::unique_ptr<Client> make_embedded_client(EmbeddedOptions options, Poster poster) {
  // Captures options by copy, because the worker calls this after make_embedded_client() has
  // returned.
  auto open = [options]() -> Result<std::unique_ptr<PlayerApi>> {
    std::error_code error;
    // A directory that already exists is not an error here.
    std::filesystem::create_directories(options.data_dir, error);
    if (error)
      return make_error(errc::storage_error,
                        "cannot create " + options.data_dir + ": " + error.message());
    // The player's own file: surviving a crash of the game is what matters here,
    // and a sync per coin would cost a phone's battery for nothing more.
    auto storage =
        open_sqlite_storage((std::filesystem::path(options.data_dir) / "backend.sqlite").string(),
                            SqliteDurability::normal);
    if (!storage) return storage.error();
    auto service = std::make_unique<Service>(std::move(storage.value()), options.config);
    // Title data is loaded before the service is handed over, so no request is served without it.
    // An error here destroys the service, and the next request opens everything afresh.
    auto entries = read_title_dir(options.title_dir);
    if (!entries) return entries.error();
    auto seeded = service->seed_title_data(entries.value());
    if (!seeded) return seeded.error();
    return std::unique_ptr<PlayerApi>(std::move(service));
  };
  return std::make_unique<QueuedClient>(std::move(open), std::move(poster));
}

std::unique_ptr<Client> make_http_client(HttpOptions options, Poster poster) {
  // Opening only builds the HTTP client and makes no connection, so an unreachable server shows up
  // as the error of the request itself.
  auto open = [options]() -> Result<std::unique_ptr<PlayerApi>> {
    return make_http_player_api(options.base_url, options.timeout);
  };
  return std::make_unique<QueuedClient>(std::move(open), std::move(poster));
}

}  // namespace backend
