// The notes of a long engine job (a print PDF, a page-count fit): the page
// names the job when it starts it, and reads the job's latest note from the
// engine while it runs, since one command answers only at its end.

export const NOTE_EVERY = 250;

export function jobId(kind) {
  return kind + '-' + Date.now().toString(36) + '-' + Math.random().toString(36).slice(2, 8);
}

// Shows each new note of the job until isDone() says it ended. `wait` (ms)
// pauses between reads.
export async function watchNotes(call, job, show, isDone, wait, every = NOTE_EVERY) {
  let last = '';
  while (!isDone()) {
    await wait(every);
    if (isDone()) return;
    try {
      const reply = await call('ov_print_progress', { job });
      if (!isDone() && reply && reply.note && reply.note !== last) show((last = reply.note));
    } catch {}
  }
}
