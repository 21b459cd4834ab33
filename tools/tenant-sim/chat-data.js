// The simulated tenant's customer conversations: 26 conversations on the seven chat channels,
// in the Sales (9001) and Support (9002) queues, with their messages. Times are minutes
// before the simulator (re)started, so the list always looks current.
"use strict";

// Sender tags as the chat server writes them: "<name>-Client", "<extension>-Agent",
// "<name>-AI", "<name>-Status".
const AGENT = "1001-Agent";
const BOB = "1002-Agent";

// minutes: how long ago; from: sender tag; text: the message (an upload path for a file).
function m(minutes, from, text) {
  return { minutes, from, text };
}

// One conversation per entry. Fields named as the chat server names them in its lists.
const conversations = [
  {
    channel: "website",
    id: "wv-7f3a91",
    email: "anna.schmidt@example.de",
    username: "Anna Schmidt",
    referenceName: "Schmidt GmbH",
    roomID: "room-5501",
    currentIp: "203.0.113.24",
    queue: "9001",
    room: "ACTIVE",
    assigned: ["1001-Agent-alice-alice@tenant.example-HOST"],
    unread: 2,
    messages: [
      m(95, "Anna-Client", "Hello, we are a team of 25 and look for a phone system with call queues."),
      m(93, "Tesmo-AI", "Thanks Anna! An agent will be with you shortly. Could you tell us how many locations you have?"),
      m(90, "Anna-Client", "Two offices, Hamburg and Berlin."),
      m(88, "System-Status", "Chat assigned to Alice Archer"),
      m(86, AGENT, "Hi Anna, I'm Alice. Two sites are no problem - each can have its own queue and opening hours."),
      m(80, "Anna-Client", "Great. Can you send me a quote for 25 seats with the contact-centre add-on?"),
      m(78, AGENT, "Of course. I'll prepare it and send it to anna.schmidt@example.de today."),
      m(12, "Anna-Client", "Quick question: does the quote include the WhatsApp channel?"),
      m(11, "Anna-Client", "chat_file_upload/website/anna/1733412345-requirements-list.pdf"),
    ],
  },
  {
    channel: "facebook",
    id: "fb-4410937721",
    email: "7723019485521043",
    username: "Marco   Paolo Bianchi",
    pageId: "fb-page-102938",
    roomID: "room-5502",
    queue: "9001",
    room: "NEW",
    assigned: [],
    unread: 1,
    messages: [m(34, "Marco-Client", "Ciao! Do you offer a trial for small shops?")],
  },
  {
    channel: "whatsapp",
    id: "393401234567",
    email: "393401234567@s.whatsapp.net",
    username: "Giulia Ferri",
    phonenumb: "+39 340 123 4567",
    roomID: "room-5503",
    queue: "9002",
    room: "ACTIVE",
    assigned: ["1001"],
    unread: 0,
    messages: [
      m(240, "Giulia-Client", "Hi, my desk phone shows 'Registration failed' since this morning."),
      m(236, AGENT, "Sorry to hear that, Giulia. Could you send a photo of the display?"),
      m(230, "Giulia-Client", "chat_file_upload/whatsapp/giulia/1733400000-display.jpg"),
      m(225, AGENT, "Thanks. Please restart the phone while holding the # key - that reloads its settings."),
      m(220, "Giulia-Client", "It works again, thank you!"),
    ],
  },
  {
    channel: "telnyx",
    id: "sms-8812",
    email: "+13125550177",
    username: "+13125550177",
    ourNumber: "+13125550100",
    roomID: "room-5504",
    queue: "9002",
    room: "NEW",
    assigned: [],
    unread: 3,
    messages: [
      m(8, "+13125550177-Client", "Hi, is my order #4471 shipped yet?"),
      m(7, "+13125550177-Client", "It was supposed to arrive today."),
      m(5, "+13125550177-Client", "Please text back when you can."),
    ],
  },
  {
    channel: "twilio",
    id: "sms-9920",
    email: "+447700900123",
    username: "Oliver Grant",
    ourNumber: "+447700900555",
    rediskey: "twilio:+447700900555:+447700900123",
    roomID: "room-5505",
    queue: "9001",
    room: "CLOSED",
    assigned: ["1002-Agent-bob-bob@tenant.example-HOST"],
    unread: 0,
    messages: [
      m(2880, "Oliver-Client", "Can I move my appointment to Thursday?"),
      m(2875, BOB, "Done - Thursday 10:00 is booked for you."),
      m(2874, "Oliver-Client", "Perfect, thanks."),
    ],
  },
  {
    channel: "telegram",
    id: "tg-55120931",
    email: "kenji_watanabe",
    username: "Kenji Watanabe",
    appId: "tesmo_support_bot",
    roomID: "room-5506",
    queue: "9002",
    room: "ACTIVE",
    assigned: ["1001-Agent-alice-alice@tenant.example-HOST"],
    unread: 1,
    messages: [
      m(61, "Kenji-Client", "Hello, how do I forward calls to my mobile after 18:00?"),
      m(58, AGENT, "Hi Kenji! Open Settings > Call forwarding and add a time rule from 18:00."),
      m(20, "Kenji-Client", "Found it. Does it also apply on weekends?"),
    ],
  },
  {
    channel: "line",
    id: "line-U4a7c2e",
    email: "U4a7c2e91b0",
    username: "Yuki Tanaka",
    appId: "tesmo_line",
    roomID: "room-5507",
    queue: "9002",
    room: "NEW",
    assigned: [],
    unread: 1,
    messages: [m(3, "Yuki-Client", "Is there a Japanese user guide?")],
  },
];

// More website and channel conversations, shorter, so that the list has a second page.
const more = [
  ["website", "Lukas Weber", "lukas.weber@example.at", "Do you support SIP trunks from other providers?"],
  ["website", "Emma Dubois", "emma.dubois@example.fr", "I'd like to port our existing numbers."],
  ["facebook", "Sara Lindqvist", "8841029375510", "What are your opening hours on Saturday?"],
  ["whatsapp", "Pedro Alves", "351912345678@s.whatsapp.net", "Recebi a fatura duas vezes, podem verificar?"],
  ["website", "Noah Fischer", "noah.fischer@example.ch", "How many concurrent calls does the basic plan include?"],
  ["telegram", "Olena Koval", "olena_koval", "Can I get the invoice in English?"],
  ["website", "Chloe Martin", "chloe.martin@example.be", "The softphone asks for a password again after updating."],
  ["facebook", "Ahmed Hassan", "9910284733651", "Is there a discount for non-profits?"],
  ["website", "Mia Jansen", "mia.jansen@example.nl", "chat_file_upload/website/mia/1733300000-network-diagram.png"],
  ["whatsapp", "Carlos Ruiz", "34612345678@s.whatsapp.net", "Hola, ¿tienen soporte en español?"],
  ["website", "Ella Novak", "ella.novak@example.cz", "Where can I download the desktop app for Linux?"],
  ["telnyx", "+13125550199", "+13125550199", "Stop texting me reminders please."],
  ["website", "Jonas Berg", "jonas.berg@example.no", "Can agents see the queue waiting time?"],
  ["line", "Haruto Sato", "U9f01b3d77a", "Thank you for the quick help yesterday!"],
  ["website", "Zoe Wright", "zoe.wright@example.co.uk", "We need call recording for compliance - is it included?"],
  ["facebook", "Ivan Petrov", "6620193847710", "Does the app work on Android tablets?"],
  ["website", "Lea Keller", "lea.keller@example.de", "Our receptionist needs a busy lamp field for 12 colleagues."],
  ["whatsapp", "Amara Okafor", "2348031234567@s.whatsapp.net", "Please call me back about the contract."],
  ["website", "Finn Larsen", "finn.larsen@example.dk", "Is there an API to create users automatically?"],
];

// Every conversation with its messages; HOST in assigned-agent keys becomes the tenant host.
exports.conversations = (host) => {
  const list = conversations.map((c) => ({ ...c, messages: c.messages.map((x) => ({ ...x })) }));
  more.forEach(([channel, name, address, text], i) => {
    const first = name.split(" ")[0];
    const id = `${channel.slice(0, 2)}-${(7300 + i * 37).toString(16)}`;
    const sms = channel === "telnyx" || channel === "twilio";
    list.push({
      channel,
      id: channel === "whatsapp" ? address.split("@")[0] : id,
      email: address,
      username: name,
      roomID: `room-${5600 + i}`,
      ourNumber: sms ? "+13125550100" : undefined,
      pageId: channel === "facebook" ? "fb-page-102938" : undefined,
      currentIp: channel === "website" ? `198.51.100.${20 + i}` : undefined,
      queue: i % 3 === 0 ? "9002" : "9001",
      room: ["NEW", "ACTIVE", "CLOSED"][i % 3],
      assigned: i % 3 === 1 ? [`1001-Agent-alice-alice@tenant.example-HOST`] : i % 3 === 2 ? ["1003"] : [],
      unread: i % 3 === 0 ? 1 : 0,
      messages: [m(300 + i * 45, `${first.replace(/[^A-Za-z0-9+]/g, "")}-Client`, text)],
    });
  });
  for (const c of list) c.assigned = c.assigned.map((a) => a.replace("HOST", host));
  return list;
};

// The tenant's chat settings ("queue_settings"); the AI tokens are fixtures of the simulator.
exports.chatSettings = () => ({
  email: "chat-alerts@tenant.example",
  enable: "true",
  selectedAI: "gemini",
  gemini: "sim-gemini-token-5c1e7d",
  chatgpt: "",
  brain: "Answer politely and briefly. Hand over to an agent for prices.",
  aiEnable: true,
});

// The tenant's chat permission flags ("queueChatSettings").
exports.chatPermissions = () => ({
  enableOwner: true,
  enableEveryAgentQ: "0",
  enableRoundRobin: 1,
  defaultChatSound: 2,
});
