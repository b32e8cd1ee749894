// The layout engine's bundle tells a web worker from a page by the absence
// of `document`; inside a worker it would take over the worker's messages
// instead of offering its in-thread engine. This module runs before it is
// loaded and gives the worker a stand-in, so the engine runs right here.
(self as unknown as { document?: object }).document ??= {};
export {};
