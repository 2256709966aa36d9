// The two scripts the browser runs in the sidecar's answer web app, run in a real browser: what they
// dispatch and publish, and that no text they carry can become script.
const HELPER = 'sidecar_scripts_testhelper';

// Records every query and thread-state event in the order the page's listeners see them.
const RECORD = () => {
  window.seen = [];
  for (const type of ['pavix-query', 'tarno-query', 'pavix-thread-state', 'tarno-thread-state']) {
    document.addEventListener(type, (e) => window.seen.push({ type, detail: e.detail }));
  }
};

// Texts that would end a string, a statement or the script if they were pasted in unquoted.
const HOSTILE = [
  'plain question',
  'say "hi"\\\n</script><script>window.hacked = 1</script>',
  "'); window.hacked = 1; ('",
  '"}); window.hacked = 1; //',
  '`${window.hacked = 1}`',
  'line\u2028separator\u2029paragraph',
  'Zürich — 東京 🙂',
];

export const checks = {
  'a query reaches both listeners with its exact text and is kept in two globals': async (ctx) => {
    for (const text of HOSTILE) {
      const page = await ctx.open('<main>sidecar</main>', { init: RECORD });
      await page.evaluate(ctx.helper(HELPER, 'query', text, 'pavix-toolbar'));
      const result = await page.evaluate(() => ({
        seen: window.seen,
        hacked: window.hacked,
        kept: [window.pavixWorkspaceQuery.type, window.pavixTarnoQuery.type],
        sameDetail: window.pavixWorkspaceQuery.detail === window.pavixTarnoQuery.detail,
      }));
      const detail = { query: text, source: 'pavix-toolbar' };
      ctx.equal(result.seen, [{ type: 'pavix-query', detail }, { type: 'tarno-query', detail }], text);
      ctx.equal(result.hacked, undefined, `no script from ${text}`);
      ctx.equal(result.kept, ['pavix-query', 'tarno-query'], 'kept events');
      ctx.check(result.sameDetail, 'both events carry one detail object');
    }
  },
  'the thread state is published and dispatched, the follow-up text only when there is one': async (ctx) => {
    const cases = [
      // Keys in the order the browser writes them (sorted), as the comparison is of JSON text.
      [['1', '0', '', '7'], { canStop: false, isStreaming: true, windowId: 7 }],
      [['0', '1', 'more?', '12'], { canStop: true, followUpText: 'more?', isStreaming: false, windowId: 12 }],
      [['0', '0', HOSTILE[1], '3'], { canStop: false, followUpText: HOSTILE[1], isStreaming: false, windowId: 3 }],
      [['0', '0', HOSTILE[3], '-1'], { canStop: false, followUpText: HOSTILE[3], isStreaming: false, windowId: -1 }],
    ];
    for (const [args, state] of cases) {
      const page = await ctx.open('<main>sidecar</main>', { init: RECORD });
      await page.evaluate(ctx.helper(HELPER, 'thread-state', ...args));
      const result = await page.evaluate(() => ({
        seen: window.seen,
        hacked: window.hacked,
        globals: [globalThis.__pavixSidecarThreadState, globalThis.__tarnoSidecarThreadState],
        same: globalThis.__pavixSidecarThreadState === globalThis.__tarnoSidecarThreadState,
      }));
      const label = args.join(' ');
      ctx.equal(result.seen, [{ type: 'pavix-thread-state', detail: state }, { type: 'tarno-thread-state', detail: state }],
        label);
      ctx.equal(result.globals, [state, state], `globals of ${label}`);
      ctx.check(result.same, 'one state object in both globals');
      ctx.equal(result.hacked, undefined, `no script from ${label}`);
    }
  },
  'a page without listeners takes both scripts without an error': async (ctx) => {
    const page = await ctx.open('<main>sidecar</main>');
    await page.evaluate(ctx.helper(HELPER, 'query', 'q', 's'));
    await page.evaluate(ctx.helper(HELPER, 'thread-state', '0', '0', '', '1'));
    ctx.equal(await page.evaluate(() => globalThis.__pavixSidecarThreadState.windowId), 1, 'published');
  },
};
