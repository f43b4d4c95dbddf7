-- Wireshark / tshark dissector for the terminal command protocol that Manova
-- speaks: request frames (tool -> terminal) and reply frames (terminal -> tool),
-- each 0xEA 0xC5, a 24-bit big-endian length of what follows the 5-byte
-- header, then the command code (requests) or the status/value (replies).
--
-- Use:  wireshark -X lua_script:tools/dissector/manova.lua
--       tshark -X lua_script:tools/dissector/manova.lua -Y manova -r capture.pcapng
-- The terminal's command port is a preference (default 20086):
--       -o manova.port:20086
-- Replies carry no command code: each reply is matched with the oldest
-- unanswered request of its connection.

local proto = Proto("manova", "Manova terminal command protocol")

-- reply forms
local STATUS, RAW, DOC, FIXED, PAGE = "status", "raw", "document", "fixed", "page"

-- code -> { name, reply form, payload kind of the request }
local commands = {
    [0x00] = { "getTofDist", RAW },
    [0x01] = { "getRgbImg", RAW },
    [0x02] = { "getIrImg", RAW },
    [0x03] = { "getMixImg", RAW },
    [0x04] = { "setMode", STATUS }, -- enrollPalm / remoteEnroll by the first payload byte
    [0x05] = { "getMode", RAW },
    [0x06] = { "getRtc", RAW },
    [0x07] = { "setRtc", STATUS },
    [0x08] = { "setDebugAddr", STATUS },
    [0x0A] = { "calibTofBias", STATUS },
    [0x0B] = { "getTofBias", RAW },
    [0x0E] = { "clearUser", STATUS },
    [0x10] = { "getUserList", DOC },
    [0x17] = { "getSysInfo", DOC },
    [0x18] = { "getVendorCfg", DOC },
    [0x19] = { "setVendorCfg", STATUS, "text" },
    [0x1A] = { "getOutputCfg", DOC },
    [0x1B] = { "setOutputCfg", STATUS, "text" },
    [0x27] = { "getRemoteEnrollImg", FIXED },
    [0x28] = { "getRemoteEnrollFeat", FIXED },
    [0x2A] = { "importFeature", STATUS },
    [0x30] = { "addUser", STATUS },
    [0x31] = { "delUser", STATUS },
    [0x33] = { "getEmptyUID", FIXED },
    [0x34] = { "clearUserFeat", STATUS },
    [0x40] = { "getRecordFiles", DOC },
    [0x41] = { "delRecord", STATUS },
    [0x42] = { "clearRecord", STATUS },
    [0x43] = { "readRecord", PAGE },
    [0x50] = { "setSerial", STATUS },
    [0x60] = { "addQrCode", STATUS },
    [0x61] = { "clearQrCode", STATUS },
    [0x62] = { "delQrByData", STATUS }, -- delQrByNote when the key kind is 1
    [0x63] = { "getQrList", DOC },
    [0xEF] = { "reboot", STATUS },
}

local statuses = {
    [0] = "success",
    [1] = "terminal busy",
    [2] = "wrong parameter",
    [20] = "user ID already exists",
    [21] = "user does not exist",
    [22] = "a user store is full",
    [24] = "the user's feature buffer is full",
    [30] = "QR-code store full",
    [31] = "QR-code data already present",
    [32] = "QR code not found",
}

local code_names = {}
for code, c in pairs(commands) do code_names[code] = c[1] end

local f = {
    magic = ProtoField.uint16("manova.magic", "Magic", base.HEX),
    length = ProtoField.uint24("manova.length", "Length", base.DEC),
    direction = ProtoField.string("manova.direction", "Direction"),
    code = ProtoField.uint8("manova.code", "Command code", base.HEX, code_names),
    command = ProtoField.string("manova.command", "Command"),
    status = ProtoField.uint8("manova.status", "Status", base.DEC, statuses),
    count = ProtoField.uint16("manova.count", "Record count", base.DEC),
    text = ProtoField.string("manova.text", "Document text"),
    payload = ProtoField.bytes("manova.payload", "Payload"),
    request_in = ProtoField.framenum("manova.request_in", "Request in frame", base.NONE, frametype.REQUEST),
}
proto.fields = f

proto.prefs.port = Pref.uint("Command port", 20086, "TCP port of the terminal's command link")

-- per connection: queue of unanswered requests; per reply frame: its request
local pending = {}
local matched = {}

local function conversation(pinfo, request)
    if request then
        return tostring(pinfo.src) .. ":" .. pinfo.src_port .. ">" .. tostring(pinfo.dst) .. ":" .. pinfo.dst_port
    end
    return tostring(pinfo.dst) .. ":" .. pinfo.dst_port .. ">" .. tostring(pinfo.src) .. ":" .. pinfo.src_port
end

local function command_name(code, tvb)
    local c = commands[code]
    if not c then return string.format("unknown 0x%02X", code) end
    if code == 0x04 and tvb:len() > 6 then
        local m = tvb(6, 1):uint()
        if m == 1 then return "enrollPalm" elseif m == 6 then return "remoteEnroll" end
    elseif code == 0x62 and tvb:len() > 6 and tvb(6, 1):uint() == 1 then
        return "delQrByNote"
    end
    return c[1]
end

local function dissect_frame(tvb, pinfo, tree, request, key, id)
    local total = tvb:len()
    local t = tree:add(proto, tvb(), "Manova")
    t:add(f.magic, tvb(0, 2))
    t:add(f.length, tvb(2, 3))
    if request then
        local code = tvb(5, 1):uint()
        local name = command_name(code, tvb)
        t:add(f.direction, "request")
        t:add(f.code, tvb(5, 1))
        t:add(f.command, name)
        t:append_text(", request " .. name)
        if not pinfo.visited then
            pending[key] = pending[key] or {}
            table.insert(pending[key], { code = code, name = name, frame = pinfo.number })
        end
        if total > 6 then
            local c = commands[code]
            if c and c[3] == "text" then
                t:add(f.text, tvb(6, total - 6))
            else
                t:add(f.payload, tvb(6, total - 6))
            end
        end
        return name
    end

    if not pinfo.visited and matched[id] == nil then
        local q = pending[key]
        if q and #q > 0 then matched[id] = table.remove(q, 1) else matched[id] = false end
    end
    local req = matched[id]
    local name = req and req.name or "unmatched"
    local form = req and commands[req.code] and commands[req.code][2] or STATUS
    t:add(f.direction, "reply")
    t:add(f.command, name)
    if req then t:add(f.request_in, req.frame) end
    t:append_text(", reply " .. name)
    if total <= 5 then return name end
    if form == RAW then
        t:add(f.payload, tvb(5, total - 5))
    else
        local st = tvb(5, 1):uint()
        t:add(f.status, tvb(5, 1))
        t:append_text(" (" .. (statuses[st] or ("status " .. st)) .. ")")
        if total > 6 then
            if form == DOC then
                t:add(f.text, tvb(6, total - 6))
            elseif form == PAGE and total >= 8 then
                t:add(f.count, tvb(6, 2))
                if total > 8 then t:add(f.payload, tvb(8, total - 8)) end
            else
                t:add(f.payload, tvb(6, total - 6))
            end
        end
    end
    return name
end

function proto.dissector(tvb, pinfo, tree)
    local request = pinfo.dst_port == proto.prefs.port
    local key = conversation(pinfo, request)
    local offset = 0
    local names = {}
    local index = 0
    while offset < tvb:len() do
        local rest = tvb:len() - offset
        if rest < 5 then
            pinfo.desegment_offset = offset
            pinfo.desegment_len = DESEGMENT_ONE_MORE_SEGMENT
            return tvb:len()
        end
        if tvb(offset, 1):uint() ~= 0xEA or tvb(offset + 1, 1):uint() ~= 0xC5 then
            -- not at a frame start: not ours
            if offset == 0 then return 0 end
            break
        end
        local totalLen = tvb(offset + 2, 3):uint() + 5
        if rest < totalLen then
            pinfo.desegment_offset = offset
            pinfo.desegment_len = totalLen - rest
            return tvb:len()
        end
        index = index + 1
        local id = pinfo.number .. "." .. index
        table.insert(names, dissect_frame(tvb(offset, totalLen):tvb(), pinfo, tree, request, key, id))
        pinfo.cols.protocol = "MANOVA"
        pinfo.cols.info = (request and "Request " or "Reply ") .. table.concat(names, ", ")
        offset = offset + totalLen
    end
    return offset
end

function proto.init()
    pending = {}
    matched = {}
end

local tcp_port = DissectorTable.get("tcp.port")
tcp_port:add(20086, proto)

function proto.prefs_changed()
    tcp_port:remove_all(proto)
    tcp_port:add(proto.prefs.port, proto)
end
