/*
 * Guards the worker's latest progress and outcome with one mutex, so the UI thread's reads never
 * see half a store; stop_unless_finishing both decides and sets the cancel flag under that lock.
 */
#include "setup/window/shared_status.hpp"

namespace setup {

void SharedStatus::store_progress(SetupStatus status) {
  std::lock_guard lock(mutex_);
  progress_ = std::move(status);
}

void SharedStatus::store_outcome(InstallResult outcome) {
  std::lock_guard lock(mutex_);
  outcome_ = std::move(outcome);
}

void SharedStatus::reset() {
  std::lock_guard lock(mutex_);
  progress_.reset();
  outcome_.reset();
}

bool SharedStatus::stop_unless_finishing(CancelFlag& cancel) {
  std::lock_guard lock(mutex_);
  if (outcome_) return true;
  // Verifying or Installing refuses the stop; no progress yet, Starting or Downloading lets it set
  // the flag.
  if (progress_ && progress_->phase != SetupPhase::Starting && progress_->phase != SetupPhase::Downloading) {
    return false;
  }
  cancel.store(true, std::memory_order_relaxed);
  return true;
}

SharedStatus::Snapshot SharedStatus::snapshot() const {
  std::lock_guard lock(mutex_);
  return {progress_, outcome_};
}

std::optional<SetupStatus> SharedStatus::progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

bool SharedStatus::has_outcome() const {
  std::lock_guard lock(mutex_);
  return outcome_.has_value();
}

std::optional<InstallResult> SharedStatus::take_outcome() {
  std::lock_guard lock(mutex_);
  // The field is left empty, so has_outcome answers false afterwards.
  return std::exchange(outcome_, std::nullopt);
}

void store_status(SharedStatus& shared, SetupStatus status) { shared.store_progress(std::move(status)); }

StatusSink status_sink(std::shared_ptr<SharedStatus> shared) {
  // The lambda owns a copy of the shared_ptr, keeping the record alive as long as the sink.
  return [shared = std::move(shared)](SetupStatus status) { store_status(*shared, std::move(status)); };
}

}  // namespace setup
