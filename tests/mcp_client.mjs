// The MCP client the tests use: the package's own, whose requests wait up to 240 s for their
// answer instead of its default 60 s. The bound only ends a test that is failing; under the
// sanitizer on a loaded machine a call's answer can take longer than a minute.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';

const request = Client.prototype.request;
Client.prototype.request = function (req, resultSchema, options) {
  return request.call(this, req, resultSchema, { timeout: 240000, ...options });
};

export { Client };
