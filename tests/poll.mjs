// Waiting for a state in the tests that drive programs from outside: `probe` is asked again
// (every `stepMs`) until `done` holds for its answer, which is returned. The bound is generous, as
// it only ends a test that fails: past it the last answer is returned, for the caller's own
// assertion to tell what was seen.
export async function poll(probe, done, timeoutMs = 30000, stepMs = 100) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const answer = await probe();
    if (done(answer) || Date.now() > deadline) return answer;
    await new Promise((r) => setTimeout(r, stepMs));
  }
}
